// The test programs' precompiled headers with Qt's most used ones, for the
// programs that link Qt Widgets: a compiler that finds the precompiled form
// unfit reads this as text, with the include folders of the program.
#pragma once

#include "TestPrecompiled.h"

#ifdef __cplusplus
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#endif
