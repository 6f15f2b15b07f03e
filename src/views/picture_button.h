// A button that shows one picture while up and another while pressed, and
// nothing else: no caption, no focus or disabled picture.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace tesk::views {

class PictureButton : public QAbstractButton {
 public:
  // `up` and `down` are picture names, e.g. "SetupU" and "SetupD".
  PictureButton(const QString& up, const QString& down, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap up_;
  QPixmap down_;
};

}  // namespace tesk::views
