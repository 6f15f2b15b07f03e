// Paints Tesk's own pictures and icons and writes them as PNG files:
//
//   SETUPU.png SETUPD.png ... EXITD.png   the picture buttons, 135 x 147, 16 colours
//   SETUPU@2x.png ... EXITD@2x.png        the same at 270 x 294, for twice the density
//   tesk64.png tesk32.png tesk16.png      the window icon
//   about32.png                           the About box's icon
//   launcher16.png                        TeskStarter's icon
//
// Usage: tesk_artwork <output folder> (needs a Qt platform, e.g.
// QT_QPA_PLATFORM=offscreen). The PNGs are committed beside this file; run it
// again only when a drawing changes.
//
// Everything is drawn without anti-aliasing in the sixteen colours of the
// classic VGA palette, so the button pictures stay exact 16-colour images.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>
#include <QTextStream>
#include <QVector>
#include <cmath>
#include <functional>

namespace {

// The VGA palette, by name.
const QColor kBlack(0, 0, 0);
const QColor kMaroon(128, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kOlive(128, 128, 0);
const QColor kNavy(0, 0, 128);
const QColor kPurple(128, 0, 128);
const QColor kTeal(0, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kFuchsia(255, 0, 255);
const QColor kAqua(0, 255, 255);
const QColor kWhite(255, 255, 255);

QVector<QRgb> vga_palette() {
  return {kBlack.rgb(), kMaroon.rgb(),  kGreen.rgb(), kOlive.rgb(), kNavy.rgb(), kPurple.rgb(),
          kTeal.rgb(),  kSilver.rgb(),  kGrey.rgb(),  kRed.rgb(),   kLime.rgb(), kYellow.rgb(),
          kBlue.rgb(),  kFuchsia.rgb(), kAqua.rgb(),  kWhite.rgb()};
}

constexpr int kButtonWidth = 135;
constexpr int kButtonHeight = 147;
// The picture's content moves this far right and down while pressed.
constexpr int kPressShift = 2;

using Drawing = std::function<void(QPainter&)>;

QFont label_font() {
  QFont font("DejaVu Sans");
  font.setPixelSize(19);
  font.setBold(true);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

void fill_polygon(QPainter& p, const QPolygon& polygon, const QColor& fill, const QColor& edge,
                  int edge_width = 2) {
  p.setPen(QPen(edge, edge_width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(fill);
  p.drawPolygon(polygon);
}

// A raised (up) or sunken (down) face with the classic two-pixel bevel.
void draw_face(QPainter& p, bool down) {
  const int w = kButtonWidth;
  const int h = kButtonHeight;
  p.fillRect(0, 0, w, h, kSilver);
  const QColor outer_light = down ? kBlack : kWhite;
  const QColor inner_light = down ? kGrey : kSilver;
  const QColor outer_dark = down ? kWhite : kBlack;
  const QColor inner_dark = down ? kSilver : kGrey;
  p.setBrush(Qt::NoBrush);
  p.setPen(outer_light);
  p.drawLine(0, 0, w - 1, 0);
  p.drawLine(0, 0, 0, h - 1);
  p.setPen(inner_light);
  p.drawLine(1, 1, w - 2, 1);
  p.drawLine(1, 1, 1, h - 2);
  p.setPen(outer_dark);
  p.drawLine(0, h - 1, w - 1, h - 1);
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.setPen(inner_dark);
  p.drawLine(1, h - 2, w - 2, h - 2);
  p.drawLine(w - 2, 1, w - 2, h - 2);
  if (down) {
    // The focus-less pressed look: a dotted frame inside the bevel.
    p.setPen(QPen(kGrey, 1, Qt::DotLine));
    p.drawRect(6, 6, w - 13, h - 13);
  }
}

void draw_label(QPainter& p, const QString& text, const QColor& colour) {
  p.setFont(label_font());
  p.setPen(colour);
  p.drawText(QRect(0, 108, kButtonWidth, 28), Qt::AlignHCenter | Qt::AlignVCenter, text);
}

// Setup: an open folder with a Touchstone sheet coming out of it.
void draw_setup(QPainter& p) {
  // Back of the folder.
  fill_polygon(p,
               QPolygon({QPoint(22, 40), QPoint(50, 40), QPoint(56, 48), QPoint(112, 48),
                         QPoint(112, 98), QPoint(22, 98)}),
               kOlive, kBlack);
  // The sheet.
  fill_polygon(
      p,
      QPolygon({QPoint(38, 16), QPoint(86, 16), QPoint(100, 30), QPoint(100, 86), QPoint(38, 86)}),
      kWhite, kBlack);
  fill_polygon(p, QPolygon({QPoint(86, 16), QPoint(86, 30), QPoint(100, 30)}), kSilver, kBlack, 1);
  p.setPen(QPen(kNavy, 2));
  for (int y = 38; y <= 62; y += 8) p.drawLine(46, y, 92, y);
  QFont small("DejaVu Sans Mono");
  small.setPixelSize(13);
  small.setBold(true);
  small.setStyleStrategy(QFont::NoAntialias);
  p.setFont(small);
  p.setPen(kRed);
  p.drawText(QRect(40, 20, 46, 14), Qt::AlignLeft | Qt::AlignVCenter, ".s4p");
  // Front of the folder, folded open.
  fill_polygon(p, QPolygon({QPoint(16, 60), QPoint(104, 60), QPoint(118, 100), QPoint(28, 100)}),
               kYellow, kBlack);
}

// Run: a green play sign before a gear of the fitting engine.
void draw_run(QPainter& p) {
  // Gear: a ring of teeth around a disc.
  const QPointF centre(86, 48);
  p.setPen(QPen(kBlack, 2));
  p.setBrush(kGrey);
  QPolygonF gear;
  constexpr int kTeeth = 8;
  for (int k = 0; k < 4 * kTeeth; ++k) {
    const double angle = k * 3.141592653589793 / (2 * kTeeth);
    const double radius = (k % 4 == 0 || k % 4 == 1) ? 30.0 : 23.0;
    gear << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  p.drawPolygon(gear);
  p.setBrush(kSilver);
  p.drawEllipse(centre, 10, 10);
  // Play sign.
  fill_polygon(p, QPolygon({QPoint(24, 30), QPoint(24, 100), QPoint(80, 65)}), kLime, kGreen, 3);
}

// Plot: a chart with the data in blue and the model in red.
void draw_plot(QPainter& p) {
  const QRect chart(16, 14, 102, 88);
  p.setPen(QPen(kBlack, 2));
  p.setBrush(kWhite);
  p.drawRect(chart);
  p.setPen(QPen(kGrey, 1, Qt::DotLine));
  for (int x = chart.left() + 20; x < chart.right(); x += 20) {
    p.drawLine(x, chart.top() + 2, x, chart.bottom() - 2);
  }
  for (int y = chart.top() + 22; y < chart.bottom(); y += 22) {
    p.drawLine(chart.left() + 2, y, chart.right() - 2, y);
  }
  // A resonance curve and a model that follows it closely.
  auto curve = [&](double shift, double sharpness) {
    QPolygonF line;
    for (int x = chart.left() + 4; x <= chart.right() - 4; x += 2) {
      const double u = (x - chart.left()) / static_cast<double>(chart.width());
      const double d = (u - 0.55 - shift) * sharpness;
      const double v = 0.15 + 0.55 / (1.0 + d * d) + 0.2 * u;
      line << QPointF(x, chart.bottom() - 6 - v * (chart.height() - 16));
    }
    return line;
  };
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlue, 3));
  p.drawPolyline(curve(0.0, 9.0));
  p.setPen(QPen(kRed, 2));
  p.drawPolyline(curve(0.015, 8.0));
}

// Stop: a red octagon with a white bar.
void draw_stop(QPainter& p) {
  QPolygon octagon;
  const double cx = 67;
  const double cy = 58;
  for (int k = 0; k < 8; ++k) {
    const double angle = (k + 0.5) * 3.141592653589793 / 4;
    octagon << QPoint(static_cast<int>(std::lround(cx + 44 * std::cos(angle))),
                      static_cast<int>(std::lround(cy + 44 * std::sin(angle))));
  }
  fill_polygon(p, octagon, kRed, kMaroon, 3);
  QPolygon inner;
  for (int k = 0; k < 8; ++k) {
    const double angle = (k + 0.5) * 3.141592653589793 / 4;
    inner << QPoint(static_cast<int>(std::lround(cx + 37 * std::cos(angle))),
                    static_cast<int>(std::lround(cy + 37 * std::sin(angle))));
  }
  p.setPen(QPen(kWhite, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(inner);
  p.fillRect(QRect(41, 51, 53, 15), kWhite);
}

// Exit: an open door with an arrow leaving through it.
void draw_exit(QPainter& p) {
  // Door frame and the dark opening.
  p.setPen(QPen(kBlack, 2));
  p.setBrush(kNavy);
  p.drawRect(QRect(54, 14, 50, 88));
  // The door, swung open towards the viewer.
  fill_polygon(p, QPolygon({QPoint(104, 14), QPoint(122, 24), QPoint(122, 110), QPoint(104, 102)}),
               kMaroon, kBlack);
  p.setPen(Qt::NoPen);
  p.setBrush(kYellow);
  p.drawRect(QRect(108, 60, 4, 6));
  // Arrow out of the door, to the left.
  fill_polygon(p,
               QPolygon({QPoint(14, 58), QPoint(40, 36), QPoint(40, 50), QPoint(84, 50),
                         QPoint(84, 66), QPoint(40, 66), QPoint(40, 80)}),
               kLime, kGreen, 2);
}

QImage to_sixteen_colours(const QImage& image) {
  return image.convertToFormat(QImage::Format_Indexed8, vga_palette(),
                               Qt::ThresholdDither | Qt::AvoidDither);
}

// `scale` 2 paints the same drawing on twice the pixels, for screens of twice
// the density (the "@2x" files), still without anti-aliasing.
QImage button_picture(const Drawing& draw, const QString& label, const QColor& label_colour,
                      bool down, int scale = 1) {
  QImage image(kButtonWidth * scale, kButtonHeight * scale, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.scale(scale, scale);
  draw_face(p, down);
  if (down) p.translate(kPressShift, kPressShift);
  draw(p);
  draw_label(p, label, label_colour);
  p.end();
  return to_sixteen_colours(image);
}

// The window icon: a small chart with both curves on a navy tile.
QImage tesk_icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const double s = size / 32.0;
  p.scale(s, s);
  p.setPen(QPen(kNavy, 2));
  p.setBrush(kWhite);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 4, 4);
  p.setBrush(Qt::NoBrush);
  QPolygonF data;
  QPolygonF model;
  for (int k = 0; k <= 24; ++k) {
    const double x = 4 + k;
    const double d = (k - 14) / 3.0;
    data << QPointF(x, 26 - 18 / (1 + d * d) - k * 0.1);
    model << QPointF(x, 26.5 - 17 / (1 + (d - 0.2) * (d - 0.2)) - k * 0.1);
  }
  p.setPen(QPen(kBlue, size >= 32 ? 2.5 : 3));
  p.drawPolyline(data);
  p.setPen(QPen(kRed, size >= 32 ? 1.5 : 2));
  p.drawPolyline(model);
  return image;
}

// The About box's icon: the letter T over a resonance curve.
QImage about_icon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kNavy, 2));
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
  QFont font("DejaVu Serif");
  font.setPixelSize(24);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kWhite);
  p.drawText(QRect(0, -2, 32, 30), Qt::AlignCenter, "T");
  QPolygonF curve;
  for (int k = 0; k <= 26; ++k) {
    const double d = (k - 13) / 2.5;
    curve << QPointF(3 + k, 28 - 6 / (1 + d * d));
  }
  p.setPen(QPen(kYellow, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(curve);
  return image;
}

// TeskStarter's icon, 16 x 16: a green arrow leaving a small chart.
QImage launcher_icon() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(kNavy);
  p.setBrush(kWhite);
  p.drawRect(0, 3, 11, 11);
  p.setPen(kBlue);
  p.drawPolyline(
      QPolygon({QPoint(2, 12), QPoint(4, 10), QPoint(5, 6), QPoint(6, 10), QPoint(9, 11)}));
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(15, 2), QPoint(15, 9), QPoint(13, 7), QPoint(10, 10),
                          QPoint(8, 8), QPoint(11, 5), QPoint(9, 3)}));
  return image;
}

bool save(const QImage& image, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (image.save(path, "PNG")) return true;
  QTextStream(stderr) << "cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    QTextStream(stderr) << "usage: tesk_artwork <output folder>\n";
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  struct Button {
    const char* name;
    const char* label;
    QColor label_colour;
    Drawing draw;
  };
  const Button buttons[] = {
      {"SETUP", "Setup", kNavy, draw_setup}, {"RUN", "Run", kGreen, draw_run},
      {"PLOT", "Plot", kNavy, draw_plot},    {"STOP", "Stop", kMaroon, draw_stop},
      {"EXIT", "Exit", kBlack, draw_exit},
  };
  bool ok = true;
  for (const Button& b : buttons) {
    ok &= save(button_picture(b.draw, b.label, b.label_colour, false), folder,
               QString(b.name) + "U.png");
    ok &= save(button_picture(b.draw, b.label, b.label_colour, true), folder,
               QString(b.name) + "D.png");
    ok &= save(button_picture(b.draw, b.label, b.label_colour, false, 2), folder,
               QString(b.name) + "U@2x.png");
    ok &= save(button_picture(b.draw, b.label, b.label_colour, true, 2), folder,
               QString(b.name) + "D@2x.png");
  }
  ok &= save(tesk_icon(64), folder, "tesk64.png");
  ok &= save(tesk_icon(32), folder, "tesk32.png");
  ok &= save(tesk_icon(16), folder, "tesk16.png");
  ok &= save(about_icon(), folder, "about32.png");
  ok &= save(launcher_icon(), folder, "launcher16.png");
  return ok ? 0 : 1;
}
