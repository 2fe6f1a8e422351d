#pragma once
// One main window for the test program, in Chinese, with its notification
// worker running; the libraries and the test server come from the window
// fixture.
#include <gtest/gtest.h>

#include <QTranslator>

#include "client/orva_window.h"
#include "window_fixture.h"

class WindowSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    translator_ = new QTranslator();
    ASSERT_TRUE(translator_->load(":/Orva/orva_zh.qm"));
    QCoreApplication::installTranslator(translator_);
    window_ = new OrvaWindow();
    window_->setTranslator(translator_);
    window_->startNotifyThread();
  }
  static void TearDownTestSuite() {
    window_->stopNotifyThread();
    delete window_;
    window_ = nullptr;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }
  void SetUp() override { wintest::clearRecords(); }

  static OrvaWindow* window_;
  static QTranslator* translator_;
};
