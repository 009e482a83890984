#include "ui/jpeg_banner.h"

#include <QFile>

#include <csetjmp>
#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// Guards against a header that claims a huge picture: the banner is tiny and
// nothing else of the program is decoded here.
constexpr std::size_t MaxPixels = std::size_t{16} * 1024 * 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf escape;
};

// libjpeg's default ends the process on a fatal error; jump back instead.
void ErrorExit(j_common_ptr cinfo)
{
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->escape, 1);
}

// Warnings still count in num_warnings; only their printing is dropped.
void OutputMessage(j_common_ptr) {}

struct RgbPixels {
  unsigned char* data; // width * height * 3 bytes, rows without padding; malloc'd
  unsigned width;
  unsigned height;
};

// Plain C on purpose: setjmp/longjmp skip destructors, so this frame and the
// libjpeg frames a jump crosses hold no C++ object. `pixels` is volatile because
// it changes between setjmp and a possible longjmp.
bool DecodeToRgb(const unsigned char* bytes, unsigned long size, RgbPixels* out)
{
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  unsigned char* volatile pixels = nullptr;

  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.output_message = OutputMessage;
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes, size);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);

  const std::size_t rowBytes = std::size_t{cinfo.output_width} * 3;
  if (cinfo.output_components != 3 ||
      std::size_t{cinfo.output_width} * cinfo.output_height > MaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  pixels = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);

  // libjpeg papers over a truncated or corrupt stream with grey or garbage
  // rows and a warning; such a picture is damaged, not decoded.
  const bool clean = errors.pub.num_warnings == 0;
  const RgbPixels decoded{pixels, cinfo.output_width, cinfo.output_height};
  jpeg_destroy_decompress(&cinfo);
  if (!clean) {
    std::free(pixels);
    return false;
  }
  *out = decoded;
  return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& bytes)
{
  RgbPixels rgb{};
  if (!DecodeToRgb(reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<unsigned long>(bytes.size()), &rgb))
    return {};

  QImage image(static_cast<int>(rgb.width), static_cast<int>(rgb.height), QImage::Format_RGB888);
  if (!image.isNull()) {
    // QImage rows are padded to 4 bytes; libjpeg's are not.
    const std::size_t rowBytes = std::size_t{rgb.width} * 3;
    for (unsigned y = 0; y < rgb.height; ++y)
      std::memcpy(image.scanLine(static_cast<int>(y)), rgb.data + rowBytes * y, rowBytes);
  }
  std::free(rgb.data);
  return image;
}

QImage BannerImage()
{
  QFile file(QStringLiteral(":/melvanta/about/banner.jpg"));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return DecodeJpeg(file.readAll());
}
