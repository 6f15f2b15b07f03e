// Sizes given in dialog units, converted to pixels with a font's metrics the
// way dialog templates are laid out: a horizontal unit is a quarter of the
// font's average character width (taken over the 52 Latin letters), a
// vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tesk::views {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int x(int units) const;  // pixels, rounded to nearest
  int y(int units) const;
  QSize size(int width, int height) const;
  // A rectangle given as left, top, width and height in dialog units.
  QRect rect(int left, int top, int width, int height) const;

  int char_width() const { return char_width_; }    // average width of the letters
  int char_height() const { return char_height_; }  // the font's line height

 private:
  int char_width_;
  int char_height_;
};

// Puts `widget` at the rectangle (dialog units) of its template. Where the
// platform's control needs more room than the template gives (a larger font,
// a wider radio indicator), the control grows to its size hint: a text or
// button to the right, any control in height evenly about the template's
// centre line.
void place(QWidget* widget, const DialogUnits& units, int left, int top, int width, int height);

// A group box as dialog templates draw it: an etched frame whose top line runs
// through the middle of the title, so that the controls placed inside it by
// the template's coordinates stay clear of the title.
class GroupFrame : public QWidget {
 public:
  GroupFrame(const QString& title, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

}  // namespace tesk::views
