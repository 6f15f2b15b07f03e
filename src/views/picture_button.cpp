/*
 * Loads both pictures once, at construction, and paints the one matching the pressed state from
 * the top-left corner, unscaled.
 */
#include "views/picture_button.h"

#include <QPainter>

#include "views/artwork.h"

namespace tesk::views {

PictureButton::PictureButton(const QString& up, const QString& down, QWidget* parent)
    : QAbstractButton(parent), up_(picture(up)), down_(picture(down)) {
  setFocusPolicy(Qt::StrongFocus);
}

// The up picture alone sets the size, with its device pixel ratio divided out.
QSize PictureButton::sizeHint() const {
  return up_.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, isDown() ? down_ : up_);
}

}  // namespace tesk::views
