// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database editor: a window that adds, changes and removes a database's
// messages and signals, every field at hand, a signal placed by dragging
// over the bit grid, each change undoable, the values of a frame of the
// message decoded as they are edited; saved as DBC. The window it belongs
// to tells it which frame is chosen and takes the saved file as its
// database.

#include "database/DatabaseEditing.h"
#include "frame/Frame.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class TDatabaseLoader;

class TFormDatabaseEditor : public QWidget {
  Q_OBJECT
public:
  // Where the frames come from: the one the owner has chosen (a new
  // message takes its identifier and length), and the one of an identifier
  // nearest it (its values shown decoded).
  struct TFrames {
    std::function<std::optional<TFrame>()> Chosen;
    std::function<std::optional<TFrame>(uint32_t id, bool extended)> Nearest;
  };
  // A copy of the database is edited (none: an empty one); path is where it
  // was read from, offered when saving.
  TFormDatabaseEditor(const TDatabase *db, const QString &path, TFrames frames, QWidget *parent);
  // The owner's editor of the loader's database: the one open, raised, or a
  // new one whose saved file the loader then reads as the owner's database.
  static TFormDatabaseEditor *OpenFor(QWidget *owner, TDatabaseLoader *loader, const TDatabase *db, TFrames frames);
  const TDatabaseEditing &Editing() const { return FEdit; }
  // The owner chose another frame: the values follow it.
  void FrameChosen();
  // Saves as DBC; false with why said in the window.
  bool SaveTo(const QString &path);

  QTreeWidget *TableEditorMessages;
  QPushButton *ButtonEditorAddMessage, *ButtonEditorRemoveMessage;
  QLineEdit *EditEditorMessageName, *EditEditorId, *EditEditorSender;
  QCheckBox *CheckEditorExtended;
  QSpinBox *SpinEditorLength, *SpinEditorCycle;
  QTreeWidget *TableEditorSignals;
  QPushButton *ButtonEditorAddSignal, *ButtonEditorRemoveSignal;
  QLineEdit *EditEditorSignalName, *EditEditorFactor, *EditEditorOffset, *EditEditorMinimum, *EditEditorMaximum,
      *EditEditorUnit, *EditEditorValues, *EditEditorPages;
  QSpinBox *SpinEditorStart, *SpinEditorBits;
  QComboBox *ComboEditorOrder, *ComboEditorType, *ComboEditorMultiplexing;
  QTableWidget *TableEditorBits; // a row per byte, bits 7..0
  QLabel *LabelEditorFrame, *LabelEditorNote;
  QPushButton *ButtonEditorUndo, *ButtonEditorRedo, *ButtonEditorSave;
  QFileDialog *EditorSaveDialog;

signals:
  // The database was saved to the file.
  void Saved(const QString &path);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  int CurrentMessage() const;
  int CurrentSignal() const;
  const TDbMessage *Message() const;
  // Everything shown again from the database (the same rows chosen where
  // they still are).
  void ShowAll();
  // The chosen message's fields and signals, that signal chosen (-1: none).
  void ShowMessage(int signal);
  void ShowSignal();
  void ShowBits();
  void ShowValues();
  void ApplyMessage();
  void ApplySignal();
  void AddMessage();
  void RemoveMessage();
  void AddSignal();
  void RemoveSignal();
  void Undo();
  void Redo();
  void Save();
  // The signal of the fields, or none with why.
  std::optional<TSignal> SignalOfFields(std::string &why) const;
  // A change's outcome: said when refused; shown again when made.
  void Changed(bool made, const std::string &why);
  void Note(const QString &text, bool fault);
  // The bit of the grid under a point of its viewport, or -1.
  int BitAt(const QPoint &at) const;
  void Dragged(int fromBit, int toBit);
  void AddSignalAt(int fromBit, int toBit);

  TDatabaseEditing FEdit;
  TFrames FFrames;
  QString FPath;
  std::optional<TFrame> FFrame; // the message's frame shown
  int FDragFrom = -1, FDragTo = -1;
  bool FShowing = false; // fields being filled, not edited
};
