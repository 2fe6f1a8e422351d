#pragma once
// ErrorWidget: the login window's tip line, one row along its edge: either an
// error (icon and red text) or a busy state (spinner and a grey "Loading"
// text whose dots grow every 500 ms). Its close button hides it.
#include <QTimer>
#include <QWidget>

class QLabel;
class PushButton;
class QProgressIndicator;

class ErrorWidget : public QWidget {
  Q_OBJECT

 public:
  // The parent is required: the tip line takes its width from it.
  explicit ErrorWidget(QWidget* parent);

 public slots:
  void showTip(const QString& info);
  void startLoading();
  void reTranslateUi();

 private slots:
  void changeText();

 private:
  QLabel* iconLabel_;
  QLabel* tipLabel_;
  QLabel* loadingLabel_;
  PushButton* closeButton_;
  QProgressIndicator* spinner_;
  QTimer dotTimer_;
  QString loadingText_;
  int dotCount_ = 0;
};
