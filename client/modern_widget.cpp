/*
 * Drags a frameless window: a press records the pointer's offset inside the window and clips the
 * cursor, each move keeps that offset under the pointer, and release resets it and frees the
 * cursor.
 */
#include "client/modern_widget.h"

#include <QMouseEvent>

#include "client/orva_util.h"
#include "client/widget_kit.h"

ModernWidget::ModernWidget(QWidget* parent) : QWidget(parent) { initWidgetKit(); }

void ModernWidget::mousePressEvent(QMouseEvent* event) {
  pressX_ = event->pos().x();
  pressY_ = event->pos().y();
  OrvaUtil::clipCursorToWorkArea();
  event->accept();
}

void ModernWidget::mouseMoveEvent(QMouseEvent* event) {
  // A press on the leftmost column or the top row does not drag.
  if (pressX_ <= 0 || pressY_ <= 0) return;
  move(event->globalPos().x() - pressX_, event->globalPos().y() - pressY_);
}

void ModernWidget::mouseReleaseEvent(QMouseEvent* event) {
  pressX_ = -1;
  pressY_ = -1;
  OrvaUtil::releaseCursorClip();
  event->accept();
}
