#pragma once

#include <QString>

class QWidget;

// The window's modal dialogs, behind one small seam so that a test can answer
// them without a person at the keyboard.
class DialogSeam {
public:
    DialogSeam() = default;
    virtual ~DialogSeam() = default;
    DialogSeam(const DialogSeam&) = delete;
    DialogSeam& operator=(const DialogSeam&) = delete;
    DialogSeam(DialogSeam&&) = delete;
    DialogSeam& operator=(DialogSeam&&) = delete;

    // The folder selection dialog; returns the chosen folder, or an empty text when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) = 0;
    // A warning box with OK and Cancel; true when the answer was OK.
    virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A message box with one OK button; returns when the operator closed it.
    virtual void Inform(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real dialogs of the desktop.
class QtDialogs final : public DialogSeam {
public:
    QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) override;
    bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
    void Inform(QWidget* parent, const QString& caption, const QString& text) override;
};
