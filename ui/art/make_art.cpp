// Build & run (kept out of the normal build): g++ -std=c++17 -fPIC -O2 make_art.cpp -o /tmp/make_art $(pkg-config --cflags --libs Qt6Gui Qt6Svg) && QT_QPA_PLATFORM=offscreen /tmp/make_art /path/to/ui/art

// Draws Melvanta's artwork: the ready/busy pictures, the button glyphs
// (normal, greyed and @2x), the 256 px application icon (rendered from the
// hand-written melvanta.svg next to this file) and the About banner (JPEG,
// encoded with cjpeg when it is available, otherwise with Qt's writer).

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtSvg/QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Set once in main before anything is written; save and writeJpeg put it in front of their file
// names.
QString g_outDir;

// Both the busy sign's ground and the banner's band use this blue, so a change here shows in both.
const QColor kBlue(0x00, 0x66, 0xCC);
const QColor kCream(0xFF, 0xFB, 0xF0);

QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before anything is drawn on it.
    img.fill(Qt::transparent);
    return img;
}

bool save(const QImage &img, const QString &name)
{
    const QString path = g_outDir + QLatin1Char('/') + name;
    // Drawing is done in the premultiplied format; PNG stores plain colour values. PNG is
    // lossless, so the 9 below affects the file's size, not its pixels.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    if (!out.save(path, "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

// Text as a path, scaled to fit inside 'box' (keeping its aspect ratio) and centred there.
QPainterPath fittedText(const QString &text, const QFont &font, const QRectF &box)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF r = path.boundingRect();
    // The tighter side decides: an outline of 100x30 in a box of 29x13 gives min(0.29, 0.43) =
    // 0.29, so the width fills the box and the height becomes 8.7. The text must have a visible
    // outline, since its size is the divisor.
    const qreal k = std::min(box.width() / r.width(), box.height() / r.height());
    QTransform t;
    // The last call acts on the points first: the text's centre goes to the origin, is scaled
    // there, then moves to the centre of the box. In another order the scaling would shift the
    // text as well.
    t.translate(box.center().x(), box.center().y());
    t.scale(k, k);
    t.translate(-r.center().x(), -r.center().y());
    return t.map(path);
}

// ---------------------------------------------------------------- ready tick

QImage drawTick()
{
    QImage img = blank(50, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath tick;
    // The widest pen, 12.5, reaches 6.25 beyond these points, so the rim spans x from 3.25 to
    // 47.25 and stays inside the 50-pixel picture.
    tick.moveTo(9.5, 26.5);
    tick.lineTo(20.5, 37.5);
    tick.lineTo(41.0, 12.0);

    // dark rim so the tick reads on the blue strip
    p.strokePath(tick, QPen(QColor(0x0B, 0x4A, 0x17), 12.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient g(0, 10, 0, 42);
    g.setColorAt(0.0, QColor(0x8B, 0xF0, 0x7A));
    g.setColorAt(0.55, QColor(0x3C, 0xC8, 0x45));
    g.setColorAt(1.0, QColor(0x1E, 0x9A, 0x2E));
    // The same path with a narrower pen leaves (12.5 - 8) / 2 = 2.25 pixels of the dark rim on
    // each side, so it must come second.
    p.strokePath(tick, QPen(QBrush(g), 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // thin highlight along the upper edge of the long stroke
    QPainterPath shine;
    shine.moveTo(22.0, 33.5);
    shine.lineTo(39.0, 12.5);
    p.strokePath(shine, QPen(QColor(255, 255, 255, 110), 1.6, Qt::SolidLine, Qt::RoundCap));
    return img;
}

// ---------------------------------------------------------------- busy sign

QPolygonF octagon(QPointF c, qreal halfFlat)
{
    // `halfFlat` is the distance from the centre to a flat side; the corners lie further out. For
    // 23 the corner radius is 23 / cos(22.5°), about 24.9.
    const qreal R = halfFlat / std::cos(M_PI / 8.0);
    QPolygonF poly;
    for (int i = 0; i < 8; ++i) {
        // Starting half a step round, at 22.5°, puts flat sides at the top, bottom, left and right
        // instead of corners.
        const qreal a = M_PI / 8.0 + i * M_PI / 4.0;
        poly << QPointF(c.x() + R * std::cos(a), c.y() + R * std::sin(a));
    }
    return poly;
}

QImage drawBusy()
{
    QImage img = blank(50, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath bg;
    bg.addRoundedRect(QRectF(0, 0, 50, 50), 4, 4);
    p.fillPath(bg, kBlue);

    const QPointF c(25, 25);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x00, 0x06));
    // Three octagons, each covering the middle of the one before: 23 against 22 leaves a dark edge
    // of 1 pixel, 22 against 19.5 a white border of 2.5.
    p.drawPolygon(octagon(c, 23.0));
    p.setBrush(Qt::white);
    p.drawPolygon(octagon(c, 22.0));
    QLinearGradient red(0, 5, 0, 45);
    red.setColorAt(0.0, QColor(0xF0, 0x3A, 0x3A));
    red.setColorAt(1.0, QColor(0xB0, 0x0E, 0x18));
    p.setBrush(red);
    p.drawPolygon(octagon(c, 19.5));

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setStretch(QFont::SemiCondensed);
    // Not the final size: fittedText scales the outline to its box, which is centred on (25, 25)
    // like the octagons.
    f.setPixelSize(40);
    const QPainterPath word = fittedText(QStringLiteral("STOP"), f, QRectF(10.5, 18.5, 29, 13));
    p.fillPath(word, Qt::white);
    return img;
}

// ---------------------------------------------------------------- glyphs
// Each glyph is drawn on a 16-unit grid; s = 1 gives 16x16, s = 2 gives 32x32.
// Hairlines sit on half-units so they land on whole pixels at 1x.

QPen hair(const QColor &c, qreal w = 1.0)
{
    // Flat caps end a line exactly at its end points, and mitred joins keep the corners of the
    // sheet and the screw base sharp.
    return QPen(c, w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void glyphCreate(QPainter &p)
{
    // staff at the left, running in under the sheet
    p.setPen(hair(QColor(0x70, 0x78, 0x88)));
    // At 1x a line at 4.5, one unit wide, fills pixel row 4 exactly; at 2x it fills rows 8 and 9.
    for (qreal y : {4.5, 7.5, 10.5, 13.5})
        p.drawLine(QPointF(0, y), QPointF(7, y));

    // ruled sheet with a folded corner
    QPolygonF sheet;
    sheet << QPointF(6.5, 1.5) << QPointF(11.5, 1.5) << QPointF(14.5, 4.5)
          << QPointF(14.5, 14.5) << QPointF(6.5, 14.5);
    p.setPen(hair(QColor(0x5C, 0x6B, 0x80)));
    p.setBrush(QColor(0xFF, 0xFD, 0xF6));
    // Drawn after the staff, so the sheet covers the line ends, which run to x = 7, past its left
    // edge at 6.5.
    p.drawPolygon(sheet);
    QPolygonF fold;
    // The fold shares the two ends of the sheet's cut corner, (11.5, 1.5) and (14.5, 4.5), so
    // moving one means moving the other.
    fold << QPointF(11.5, 1.5) << QPointF(11.5, 4.5) << QPointF(14.5, 4.5);
    p.setBrush(QColor(0xD5, 0xDC, 0xE6));
    p.drawPolygon(fold);
    p.setPen(hair(QColor(0x4F, 0x8F, 0xDA)));
    for (qreal y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(8, y), QPointF(13, y));

    // eighth note sitting in the lowest space of the staff
    const QColor ink(0x10, 0x10, 0x18);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The tilt is for the note's head only; the stem and flag below need the upright grid back.
    p.save();
    p.translate(2.6, 12.0);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 2.3, 1.45);
    p.restore();
    p.fillRect(QRectF(4.0, 2.0, 1.0, 10.0), ink);
    QPainterPath flag;
    flag.moveTo(5.0, 2.0);
    flag.cubicTo(5.4, 4.0, 8.2, 4.4, 7.2, 8.0);
    flag.cubicTo(7.0, 6.0, 5.8, 5.4, 5.0, 5.0);
    flag.closeSubpath();
    p.fillPath(flag, ink);
}

void glyphHelp(QPainter &p)
{
    // The light spot lies up and left of the disc's centre at (8, 8), which makes the disc look
    // round.
    QRadialGradient g(QPointF(6, 5), 10);
    g.setColorAt(0.0, QColor(0xFF, 0xF8, 0xA8));
    g.setColorAt(0.6, QColor(0xFF, 0xDD, 0x2A));
    g.setColorAt(1.0, QColor(0xF0, 0xB4, 0x00));
    p.setPen(hair(QColor(0x9A, 0x6A, 0x00)));
    p.setBrush(g);
    // Radius 7.5 plus half the pen's width is 8, so the disc just fills the 16-unit square without
    // being cut.
    p.drawEllipse(QPointF(8, 8), 7.5, 7.5);

    // the question mark, drawn as strokes so it stays sharp and centred
    const QColor red(0xD0, 0x10, 0x10);
    QPainterPath q;
    q.moveTo(5.5, 6.0);
    q.cubicTo(5.5, 2.6, 11.0, 2.6, 11.0, 5.6);
    q.cubicTo(11.0, 7.6, 8.0, 7.6, 8.0, 10.0);
    p.strokePath(q, QPen(red, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // The curve above ends at y = 10 on x = 8; the dot is centred below it with one unit of gap.
    p.fillRect(QRectF(7.0, 11.0, 2.0, 2.0), red);
}

void glyphStop(QPainter &p)
{
    QLinearGradient g(0, 3, 0, 13);
    g.setColorAt(0.0, QColor(0x9C, 0x1C, 0x1C));
    g.setColorAt(1.0, QColor(0x3A, 0x04, 0x04));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1C, 0x00, 0x00));
    p.drawRect(QRectF(3, 3, 10, 10));
    p.setBrush(g);
    // One unit smaller on every side than the square before it, which stays visible as a dark rim.
    p.drawRect(QRectF(4, 4, 8, 8));
    p.setPen(hair(QColor(0xD8, 0x60, 0x60)));
    p.drawLine(QPointF(4, 4.5), QPointF(12, 4.5));
}

void glyphAbout(QPainter &p)
{
    // glass
    QPainterPath glass;
    // Starts and ends at the neck, y = 10.5, mirrored about x = 8. The screw base, drawn later,
    // has its top edge on the same line and hides the seam.
    glass.moveTo(6.0, 10.5);
    glass.cubicTo(6.0, 8.6, 3.0, 7.6, 3.0, 5.5);
    glass.cubicTo(3.0, 2.7, 5.2, 0.5, 8.0, 0.5);
    glass.cubicTo(10.8, 0.5, 13.0, 2.7, 13.0, 5.5);
    glass.cubicTo(13.0, 7.6, 10.0, 8.6, 10.0, 10.5);
    glass.closeSubpath();
    QRadialGradient g(QPointF(6.5, 4.0), 7.5);
    g.setColorAt(0.0, QColor(0xFF, 0xFF, 0xE8));
    g.setColorAt(0.5, QColor(0xFF, 0xEE, 0x66));
    g.setColorAt(1.0, QColor(0xF2, 0xC2, 0x10));
    p.setPen(QPen(QColor(0x8A, 0x6A, 0x00), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(glass);

    // filament
    QPainterPath fil;
    fil.moveTo(6.6, 9.6);
    fil.lineTo(6.6, 7.0);
    fil.lineTo(7.3, 6.0);
    fil.lineTo(8.0, 7.0);
    fil.lineTo(8.7, 6.0);
    fil.lineTo(9.4, 7.0);
    fil.lineTo(9.4, 9.6);
    p.strokePath(fil, QPen(QColor(0xD0, 0x60, 0x00), 0.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));

    // screw base
    QLinearGradient metal(5, 0, 11, 0);
    metal.setColorAt(0.0, QColor(0x8A, 0x90, 0x98));
    metal.setColorAt(0.4, QColor(0xE4, 0xE8, 0xEC));
    metal.setColorAt(1.0, QColor(0x70, 0x76, 0x80));
    p.setPen(hair(QColor(0x40, 0x44, 0x4C)));
    p.setBrush(metal);
    p.drawRect(QRectF(5.5, 10.5, 5, 3));
    p.drawLine(QPointF(6, 12.0), QPointF(10, 12.0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x34, 0x3A));
    p.drawRect(QRectF(7, 14, 2, 1.5));
}

QImage drawGlyph(const std::function<void(QPainter &)> &fn, int s)
{
    QImage img = blank(16 * s, 16 * s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph functions know only the 16-unit grid. Scaling the painter makes the @2x picture a
    // fresh drawing with finer curves, not an enlarged small one.
    p.scale(s, s);
    fn(p);
    return img;
}

// Classic disabled look: grey, lighter, slightly faded.
QImage greyed(const QImage &src)
{
    // The sums below need the plain colour values; in the premultiplied format a half-transparent
    // pixel would count as too dark. The converted copy also leaves the caller's picture alone for
    // its own save.
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            if (a == 0)
                continue;
            const double lum = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
            // Brightness 0 to 255 is squeezed into 90 to 243, so black turns mid-grey and white
            // nearly stays: the glyph loses contrast as well as colour. Opacity drops by a tenth,
            // from 200 to 180 for instance.
            const int v = qBound(0, int(std::lround(90.0 + 0.6 * lum)), 255);
            line[x] = qRgba(v, v, v, int(std::lround(a * 0.9)));
        }
    }
    return img;
}

// ---------------------------------------------------------------- icon

QImage drawIcon(const QString &svgPath)
{
    QImage img = blank(256, 256);
    QSvgRenderer svg(svgPath);
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(svgPath));
        // The null image tells main to skip the save and count a failure.
        return QImage();
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is stretched to the whole square whatever size the SVG gives itself, so its own
    // shape should be square.
    svg.render(&p, QRectF(0, 0, 256, 256));
    return img;
}

// ---------------------------------------------------------------- banner
// 275x106. Flat areas kept for checks: the band left of x = 48 (above the
// green rule at y = 80) is pure kBlue; the cream strip right of the
// waveform (x >= 175, y >= 83) is pure kCream.

void drawNote(QPainter &p, QPointF head, qreal stem, const QColor &c)
{
    // `head` is the centre of the note's head; moving the origin there makes the tilt turn about
    // it.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.translate(head);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), 4.6, 3.3);
    p.restore();
    // The stem's right edge is at head.x() + 4.7 and its top at head.y() - stem. The beam and the
    // flag in drawBanner are placed by these numbers.
    p.fillRect(QRectF(head.x() + 3.3, head.y() - stem, 1.4, stem), c);
}

QImage drawBanner()
{
    // JPEG has no transparency, so the banner is opaque from the start.
    QImage img(275, 106, QImage::Format_RGB32);
    img.fill(kCream);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // blue band: flat up to x = 48, then darkening to the right
    QLinearGradient g(48, 0, 275, 0);
    g.setColorAt(0.0, kBlue);
    g.setColorAt(1.0, QColor(0x00, 0x2E, 0x6E));
    p.fillRect(QRectF(0, 0, 275, 80), g);

    // green rule under the band
    p.fillRect(QRectF(0, 80, 275, 3), QColor(0x2E, 0xA0, 0x43));

    // program name
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(30);
    const QString name = QStringLiteral("Melvanta");
    const qreal titleX = 48, titleBase = 50;
    // Measured, because the width depends on the font found; the staff and the notes are all
    // placed from this end.
    const qreal titleEnd = titleX + QFontMetricsF(title).horizontalAdvance(name);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 70));
    // The translucent black copy, 2 pixels down and right, is a shadow and must come before the
    // white name.
    p.drawText(QPointF(titleX + 2, titleBase + 2), name);
    p.setPen(Qt::white);
    p.drawText(QPointF(titleX, titleBase), name);

    // staff to the right of the name, fading in
    const qreal x0 = titleEnd + 6;
    QLinearGradient staffInk(x0, 0, x0 + 24, 0);
    staffInk.setColorAt(0.0, QColor(255, 255, 255, 0));
    staffInk.setColorAt(1.0, QColor(255, 255, 255, 95));
    p.setPen(QPen(QBrush(staffInk), 1.0));
    for (int i = 0; i < 5; ++i) {
        // Lines at 22.5, 28.5, 34.5, 40.5 and 46.5, each filling one pixel row. The note heads
        // below follow them: 43.5 and 37.5 lie in spaces, 40.5 on a line.
        const qreal y = 22.5 + i * 6;
        p.drawLine(QPointF(x0, y), QPointF(275, y));
    }

    // a beamed pair and a single eighth note on the staff
    const QColor noteInk(255, 251, 240, 215);
    const qreal n0 = x0 + 10;
    drawNote(p, QPointF(n0, 43.5), 23, noteInk);
    drawNote(p, QPointF(n0 + 16, 37.5), 23, noteInk);
    QPainterPath beam;
    // From the left edge of the first stem to the right edge of the second, 16 + 4.7 = 20.7. The
    // upper corners are the stem tops, 43.5 - 23 = 20.5 and 37.5 - 23 = 14.5.
    beam.moveTo(n0 + 3.3, 20.5);
    beam.lineTo(n0 + 20.7, 14.5);
    beam.lineTo(n0 + 20.7, 18.3);
    beam.lineTo(n0 + 3.3, 24.3);
    beam.closeSubpath();
    p.fillPath(beam, noteInk);
    const qreal n2 = n0 + 34;
    drawNote(p, QPointF(n2, 40.5), 24, noteInk);
    QPainterPath flag;
    // The flag hangs from the top right of its stem: 40.5 - 24 = 16.5.
    flag.moveTo(n2 + 4.7, 16.5);
    flag.cubicTo(n2 + 5.5, 21, n2 + 12, 22, n2 + 9.5, 30);
    flag.cubicTo(n2 + 9.5, 25, n2 + 7, 23.5, n2 + 4.7, 22.5);
    flag.closeSubpath();
    p.fillPath(flag, noteInk);

    // tagline under the name, in cream on the band
    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setPixelSize(13);
    p.setFont(tag);
    p.setPen(kCream);
    p.drawText(QPointF(titleX + 1, 69), QStringLiteral("MP3 catalogue maker"));

    // waveform along the cream strip, left side only
    p.setPen(QPen(QColor(0x00, 0x66, 0xCC), 1.6, Qt::SolidLine, Qt::RoundCap));
    const int amps[] = {2, 4, 7, 5, 9, 6, 3, 6, 8, 4, 7, 9, 5, 3, 6, 8, 5, 7, 4, 2,
                        3, 5, 8, 6, 4, 7, 5, 3, 4, 2};
    int i = 0;
    for (int a : amps) {
        // Thirty bars, 4 pixels apart, put the last at 48.5 + 116 = 164.5, clear of the plain
        // strip that begins at 175. More bars or a wider step would run into it.
        const qreal x = 48.5 + 4 * i++;
        // The tallest bar, 9, spans 85.5 to 103.5 and stays between the green rule and the bottom
        // edge.
        p.drawLine(QPointF(x, 94.5 - a), QPointF(x, 94.5 + a));
    }
    return img;
}

bool writeJpeg(const QImage &img, const QString &name)
{
    const QString path = g_outDir + QLatin1Char('/') + name;
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (!cjpeg.isEmpty()) {
        // Removed with the PPM in it when this block ends, whether or not cjpeg succeeds; execute
        // waits for the command, so the file is there while it is read.
        QTemporaryDir tmp;
        const QString ppm = tmp.path() + QStringLiteral("/banner.ppm");
        if (img.convertToFormat(QImage::Format_RGB888).save(ppm, "PPM")) {
            // The arguments go to the command without a shell, so paths may contain spaces.
            // Sampling 1x1 keeps colour at full resolution, which matters for the thin lines and
            // small text. A command that fails to start, crashes or returns an error gives a
            // non-zero result, and Qt's writer below takes over.
            const int rc = QProcess::execute(cjpeg, {QStringLiteral("-baseline"), QStringLiteral("-quality"),
                                                     QStringLiteral("90"), QStringLiteral("-sample"),
                                                     QStringLiteral("1x1"), QStringLiteral("-optimize"),
                                                     QStringLiteral("-outfile"), path, ppm});
            if (rc == 0) {
                std::printf("wrote %s (cjpeg)\n", qPrintable(path));
                return true;
            }
        }
    }
    QImageWriter w(path, "jpeg");
    w.setQuality(90);
    if (!w.write(img.convertToFormat(QImage::Format_RGB888))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (Qt)\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need the application object, so it comes before any drawing. It also takes Qt's own
    // options out of argv, which leaves the folder as argv[1] even after "-platform offscreen".
    QGuiApplication app(argc, argv);
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_outDir);

    bool ok = true;
    // `&=` does not short-circuit: after a failure the remaining pictures are still made, and the
    // exit status reports it at the end.
    ok &= save(drawTick(), QStringLiteral("image1_tick.png"));
    ok &= save(drawBusy(), QStringLiteral("image2_busy.png"));

    const struct {
        const char *name;
        void (*fn)(QPainter &);
    } glyphs[] = {
        {"create", glyphCreate},
        {"help", glyphHelp},
        {"stop", glyphStop},
        {"about", glyphAbout},
    };
    for (const auto &gl : glyphs) {
        for (int s : {1, 2}) {
            const QString suffix = s == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
            const QString base = QStringLiteral("glyph_") + QLatin1String(gl.name);
            const QImage img = drawGlyph(gl.fn, s);
            ok &= save(img, base + suffix);
            ok &= save(greyed(img), base + QStringLiteral("_disabled") + suffix);
        }
    }

    // Read from the output folder, so a folder without the SVG costs only the icon and the exit
    // status.
    const QImage icon = drawIcon(g_outDir + QStringLiteral("/melvanta.svg"));
    ok &= !icon.isNull() && save(icon, QStringLiteral("melvanta.png"));

    ok &= writeJpeg(drawBanner(), QStringLiteral("banner.jpg"));
    return ok ? 0 : 1;
}
