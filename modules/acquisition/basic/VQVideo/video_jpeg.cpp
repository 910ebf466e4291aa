/*
 * Decodes a JPEG held in memory, or read whole from a file, into a picture by way of libjpeg. The
 * file function only loads the bytes; the memory function takes one decompressor through header,
 * start, rows and finish, and destroys it on each way out. Fatal library errors jump back into
 * that function and become a false result.
 */
#include "video_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace {

// The library's part stays the first member, so that the pointer in info->err can be cast back to
// the whole.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return; its default one ends the process.
void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void Quiet(j_common_ptr) {}

}  // namespace

bool DecodeJpeg(const uint8_t* bytes, size_t length, VQPicture* picture) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.output_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Set after the header, which fills in a default colour space, and before the start, which
    // fixes the output format.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    picture->width = static_cast<int32_t>(info.output_width);
    picture->height = static_cast<int32_t>(info.output_height);
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    picture->bgr.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture->bgr.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodeJpegFile(const std::filesystem::path& file, VQPicture* picture) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Opening at the end gave the size; reading starts from the front.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return DecodeJpeg(bytes.data(), bytes.size(), picture);
}
