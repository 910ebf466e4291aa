#include "platform/ui/vector_canvas.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <memory>

#include "platform/ui/canvas.h"

namespace kestrola::ui {

namespace {

constexpr int32_t kMaxSide = 80000;

class VectorCanvas : public Canvas {
public:
    VectorCanvas(VectorFormat format, int32_t width, int32_t height, int32_t dpi,
                 const QString& title) {
        buffer_.setBuffer(&bytes_);
        buffer_.open(QIODevice::WriteOnly);
        if (format == VectorFormat::Svg) {
            auto svg = std::make_unique<QSvgGenerator>();
            svg->setOutputDevice(&buffer_);
            svg->setSize(QSize(width, height));
            svg->setViewBox(QRect(0, 0, width, height));
            svg->setResolution(dpi);
            svg->setTitle(title);
            device_ = std::move(svg);
        } else {
            auto pdf = std::make_unique<QPdfWriter>(&buffer_);
            pdf->setResolution(dpi);
            pdf->setTitle(title);
            pdf->setPageLayout(QPageLayout(
                QPageSize(QSizeF(width * 72.0 / dpi, height * 72.0 / dpi), QPageSize::Point),
                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
            device_ = std::move(pdf);
        }
        attachDevice(device_.get(), QSize(width, height), dpi);
    }
    ~VectorCanvas() override { endDevice(); }

    bool finish(std::string* document) {
        if (finished_) return false;
        finished_ = true;
        // A document nothing was drawn on is still a (blank) picture.
        if (!beginDevice()) return false;
        if (!endDevice()) return false;
        buffer_.close();
        if (document) document->assign(bytes_.constData(), static_cast<size_t>(bytes_.size()));
        return !bytes_.isEmpty();
    }

private:
    QByteArray bytes_;
    QBuffer buffer_;
    std::unique_ptr<QPaintDevice> device_;
    bool finished_ = false;
};

}  // namespace

HDC CreateVectorDC(VectorFormat format, int32_t width, int32_t height, int32_t dpi,
                   const std::u16string& title) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || dpi <= 0)
        return 0;
    return HandleTable::instance().add(std::make_shared<VectorCanvas>(
        format, width, height, dpi, QString::fromStdU16String(title)));
}

bool EndVectorDocument(HDC dc, std::string* document) {
    auto canvas = std::dynamic_pointer_cast<VectorCanvas>(canvasFromHandle(dc));
    return canvas && canvas->finish(document);
}

}  // namespace kestrola::ui
