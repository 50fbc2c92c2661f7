/*
 * Answers the dialog interface with Qt's stock modal dialogs, each of which blocks its caller
 * until it is closed.
 */
#include "app/dialogs.h"

#include "app/language.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>

QString QtDialogs::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    // The desktop's own dialog speaks the system's language; where the
    // window speaks another, Qt's dialog speaks the window's.
    const bool czechWindow = language::Current() == language::Language::Czech;
    const bool czechSystem = QLocale::system().language() == QLocale::Czech;
    // A Czech window on an English system gives true against false, so Qt's own dialog is used;
    // when both are Czech the native one stays.
    if (czechWindow != czechSystem) {
        options |= QFileDialog::DontUseNativeDialog;
    }
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, options);
}

bool QtDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text) {
    // Cancel is the default button, so a stray Enter does not confirm.
    return QMessageBox::warning(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtDialogs::Inform(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}
