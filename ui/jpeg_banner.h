#pragma once

#include <QByteArray>
#include <QImage>

/// Decodes a JPEG held in memory with libjpeg into an RGB image. Any failure
/// (not a JPEG, a damaged or truncated stream, a colour model that does not
/// convert to RGB, an image too large to be a picture of this program) gives a
/// null image; libjpeg's messages are kept off the terminal.
QImage DecodeJpeg(const QByteArray& bytes);

/// The About window's banner, built into the executable; null when it cannot
/// be decoded.
QImage BannerImage();
