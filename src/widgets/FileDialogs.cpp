// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogs.h"

#include "formats/LogFormats.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace {
// The name box's completion list belongs to the dialog. Return in the name
// box takes the name and closes the dialog with the list still open (and the
// folder's list, read in the background, can open it once the dialog is
// gone); left open, it keeps the keyboard, and the window's next Alt+letter
// goes to it.
class TCompletionCloser : public QObject {
public:
  TCompletionCloser(QFileDialog *dialog, QAbstractItemView *popup) : QObject(dialog), FDialog(dialog), FPopup(popup) {
    popup->installEventFilter(this);
    connect(dialog, &QDialog::finished, popup, &QWidget::hide);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == FPopup && event->type() == QEvent::Show && !FDialog->isVisible())
      QTimer::singleShot(0, FPopup, [popup = FPopup, dialog = FDialog] {
        if (!dialog->isVisible())
          popup->hide();
      });
    return false;
  }

private:
  QFileDialog *FDialog;
  QAbstractItemView *FPopup;
};

// A dialog shown again starts without the files chosen the time before: they
// stay selected in its views otherwise, and a name typed then comes after
// them in what the dialog returns (the first of which the windows take).
class TFreshSelection : public QObject {
public:
  explicit TFreshSelection(QFileDialog *dialog) : QObject(dialog) { dialog->installEventFilter(this); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show)
      for (auto *view : watched->findChildren<QAbstractItemView *>())
        if ((view->objectName() == "listView" || view->objectName() == "treeView") && view->selectionModel())
          view->selectionModel()->clearSelection();
    return false;
  }
};

QFileDialog *FileDialog(QWidget *parent, const char *name, const char *title, const char *filter) {
  auto *d = new QFileDialog(parent, title, QString(), filter);
  d->setObjectName(name);
  d->setOption(QFileDialog::DontUseNativeDialog, true);
  new TFreshSelection(d);
  if (auto *name = d->findChild<QLineEdit *>("fileNameEdit"); name && name->completer())
    new TCompletionCloser(d, name->completer()->popup());
  return d;
}
} // namespace

QFileDialog *SaveFileDialog(QWidget *parent, const char *name, const char *title, const char *filter,
                            const char *suffix) {
  QFileDialog *d = FileDialog(parent, name, title, filter);
  d->setAcceptMode(QFileDialog::AcceptSave);
  d->setFileMode(QFileDialog::AnyFile);
  d->setDefaultSuffix(suffix);
  return d;
}

QFileDialog *ReadFileDialog(QWidget *parent, const char *name, const char *title, const char *filter) {
  QFileDialog *d = FileDialog(parent, name, title, filter);
  d->setAcceptMode(QFileDialog::AcceptOpen);
  d->setFileMode(QFileDialog::ExistingFile);
  return d;
}

QString ChooseFile(QFileDialog *dialog) {
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
    return QString();
  return dialog->selectedFiles().first();
}

QStringList ChooseFiles(QFileDialog *dialog) {
  if (dialog->exec() != QDialog::Accepted)
    return {};
  return dialog->selectedFiles();
}

QFileDialog *LogFileDialog(QWidget *parent, const char *name, const char *title) {
  QFileDialog *d = SaveFileDialog(parent, name, title, WritableLogFilters().toLatin1().constData(),
                                  LogFormats().front().Extensions.front());
  QObject::connect(d, &QFileDialog::filterSelected, d, [d](const QString &filter) {
    for (const TLogFormatInfo &f : LogFormats())
      if (filter == f.Filter)
        d->setDefaultSuffix(f.Extensions.front());
  });
  return d;
}
