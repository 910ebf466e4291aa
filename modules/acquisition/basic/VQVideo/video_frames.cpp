// The frame store: every frame of the capture's streaming thread is counted,
// offered to the video treatment module, stored as the pixels of the video
// data (one copy) and signalled to the "Run" loop. Frames are never queued: a
// frame that arrives while the previous one is stored is dropped.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/vq_root.h"
#include "video_state.h"

namespace {

int32_t PixelKind(int32_t bytesPerPixel) {
    return bytesPerPixel == 1 ? VQ_GRAY : bytesPerPixel == 3 ? VQ_RGB : VQ_PIXEL;
}

// A frame in four bytes per pixel, as the frame-transform module takes it.
std::vector<uint8_t> FourBytesPerPixel(const uint8_t* pixels, size_t count, int32_t bpp) {
    std::vector<uint8_t> out(count * 4, 0);
    for (size_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < 3; ++k)
            out[4 * i + k] = pixels[i * bpp + (bpp == 1 ? 0 : k)];
    if (bpp == 4) std::memcpy(out.data(), pixels, count * 4);
    return out;
}

// A new block of the pixel node, given back to the tree on every way out.
struct NewBlock {
    const CVQVar& node;
    void* block = nullptr;
    ~NewBlock() {
        if (block) node.Release(block, VQT_NEW_BLOCK);
    }
};

}  // namespace

void CVQWDM::NoteFrameTime() {
    const uint32_t received = ++m_nReceived;
    m_Arrivals[received % 32] =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
}

int32_t CVQWDM::StoreFrame(const uint8_t* bytes, size_t length) {
    if (m_bJog || m_bBusy.exchange(true)) return 0;
    struct Signal {
        CVQWDM& owner;
        bool fire = true;
        ~Signal() {
            if (fire) {
                std::lock_guard lock(owner.m_EventLock);
                owner.m_bSignalled = true;
            }
            if (fire) owner.m_Event.notify_all();
            owner.m_bBusy = false;
        }
    } signal{*this};
    // An allocation that throws on the streaming thread (a block, a list, a
    // module the frame is handed to) is a frame that cannot be stored: it
    // fails as a block that cannot be allocated does, and the stream goes on.
    try {
        return StoreCountedFrame(bytes, length, signal.fire);
    } catch (...) {
        signal.fire = false;
        return E_FAIL;
    }
}

int32_t CVQWDM::StoreCountedFrame(const uint8_t* bytes, size_t length, bool& signal) {
    const int32_t bpp = m_Header.bitCount / 8;
    NoteFrameTime();
    if (m_bDeliveryOff || bpp <= 0) return 0;
    CVQStatus* ctx = &m_Context;
    IVQRoot* root = m_Module.Root();
    const CVQVar data = DataNode(ctx, m_nDataId);
    if (bpp == 1) data["Color"] = 0xFFFFFF;

    // Rows are trimmed at the top and the bottom; what is left must be the
    // header's frame less those rows. The sizes are taken in 64 bits: a rows
    // setting or a header size at the ends of the integer range leaves no
    // frame rather than wrapping.
    const uint64_t width = Magnitude(m_Header.width), rows = Magnitude(m_nRowsToSkip.load());
    const uint64_t allRows = Magnitude(m_Header.height);
    if (2 * rows >= allRows || width == 0 || width * allRows > length) return 0;
    const uint64_t height = allRows - 2 * rows;
    const size_t skip = static_cast<size_t>(rows * width * bpp);
    if (length < 2 * skip) return 0;
    const size_t usable = length - 2 * skip;
    const uint8_t* pixels = bytes + skip;
    if (usable != width * height * bpp) return 0;

    CVQParList treatment("DataID", CVQPar(m_nDataId.load()), "RTD",
                         CVQPar(const_cast<void*>(static_cast<const void*>(pixels))), "Size",
                         CVQPar(static_cast<int32_t>(usable)), "Header",
                         CVQPar(static_cast<void*>(&m_Header)), "Shift",
                         CVQPar(static_cast<int32_t>(skip)));
    root->CallModule("VQVideoTreatment", "Apply", &treatment, ctx, 0);

    const CVQVar node = data["Matrix"]["Axis"][0]["Values"];
    const int32_t transformed = m_nTransformed;
    if (transformed > 0) {
        NewBlock target{node};
        if (node.Call(VQ_PIXEL, &target.block, transformed, VQT_NEW_BLOCK) != transformed ||
            !target.block) {
            target.block = nullptr;
            signal = false;
            return E_FAIL;
        }
        std::vector<uint8_t> source = FourBytesPerPixel(pixels, usable / bpp, bpp);
        CVQParList transform("Source", CVQPar(static_cast<void*>(source.data())), "Result",
                             CVQPar(target.block));
        root->CallModule("VQVRM", "TransformImage", &transform, ctx, 0);
    } else {
        const int32_t count = static_cast<int32_t>(usable / bpp);
        NewBlock target{node};
        if (node.Call(PixelKind(bpp), &target.block, count, VQT_NEW_BLOCK) != count ||
            !target.block) {
            target.block = nullptr;
            signal = false;
            return E_FAIL;
        }
        std::memcpy(target.block, pixels, usable);
    }
    data["Frame"] = ++m_nFrame;
    return 0;
}

// Tests reach the count of received frames here rather than streaming
// billions of frames.
extern "C" __attribute__((visibility("default"))) void VQVideoSetFramesReceivedForTests(
    uint32_t count) {
    Video().SetFramesReceivedForTests(count);
}
