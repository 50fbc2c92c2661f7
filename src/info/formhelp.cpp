/*
 * Shows local HTML pages and pictures in a small fixed-size window and follows the links clicked
 * in them. Each show event loads the start page through ShowLocal, which also records the file as
 * the document's base URL. OpenClickedLink resolves the next click against that base, then either
 * calls ShowLocal again, scrolls within the text, or hands the target to the system.
 */
#include "info/formhelp.h"

#include "platform/paths.h"
#include "platform/shell.h"

#include <QFile>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The result keeps its dot, so "INFO.HTM" gives ".htm"; a name without an extension gives an empty
// string. The unsigned char parameter matters because std::tolower is undefined for negative
// values.
std::string LowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool IsPage(const std::filesystem::path& file) {
    const auto ext = LowerExtension(file);
    return ext == ".htm" || ext == ".html";
}

bool IsPicture(const std::filesystem::path& file) {
    static const std::array<std::string, 7> kPictures{".png", ".jpg", ".jpeg", ".gif",
                                                      ".bmp", ".svg", ".ico"};
    return std::find(kPictures.begin(), kPictures.end(), LowerExtension(file)) != kPictures.end();
}

// A file that cannot be opened reads as empty text. The bytes are decoded as UTF-8 whatever
// charset the page declares.
QString FileText(const std::filesystem::path& file) {
    QFile f(QString::fromStdU16String(file.u16string()));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

TFormHelp::TFormHelp(std::filesystem::path page, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      page_(page.empty() ? platform::ExecutableDir() / "info.htm" : std::move(page)),
      view_(new QTextBrowser(this)) {
    setObjectName(u"FormHelp"_s);
    setWindowTitle(u"Orvana Ruru - Info"_s);
    setFixedSize(517, 416);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    view_->setObjectName(u"IpHtmlPanel1"_s);
    // With this off the view does not navigate by itself; it only emits anchorClicked, which
    // leaves the choice to OpenClickedLink.
    view_->setOpenLinks(false);
    QFont font = view_->font();
    font.setPointSize(12);
    view_->document()->setDefaultFont(font);
    // A default style sheet affects only HTML set after it, so it has to be in place before the
    // first ShowLocal.
    view_->document()->setDefaultStyleSheet(u"a { text-decoration: underline; } "
                                            "pre, code, tt { font-family: 'Courier New', monospace; }"_s);
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(view_, &QTextBrowser::anchorClicked, this, &TFormHelp::OpenClickedLink);
}

void TFormHelp::ShowBeside(const QWidget& owner) {
    // Shown first: the window's frame is known only then.
    show();
    // show() has already loaded the start page through showEvent if the window was hidden; a
    // window that was already open keeps its current page.
    QRect frame = frameGeometry();
    frame.moveCenter(owner.frameGeometry().center());
    move(platform::OnScreen(frame));
    raise();
    activateWindow();
}

void TFormHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFormHelp::FormShow() {
    // A missing page leaves the view as it was: empty the first time.
    std::error_code ec;
    if (std::filesystem::is_regular_file(page_, ec)) {
        ShowLocal(page_);
    }
}

bool TFormHelp::ShowLocal(const std::filesystem::path& file) {
    const QUrl base = QUrl::fromLocalFile(QString::fromStdU16String(file.u16string()));
    view_->document()->setBaseUrl(base);
    view_->setSearchPaths({QString::fromStdU16String(file.parent_path().u16string())});
    if (IsPicture(file)) {
        // A picture is wrapped in a one-image page. Full encoding keeps spaces and quotes in the
        // file name from breaking the attribute.
        view_->setHtml(u"<img src=\"%1\">"_s.arg(base.toString(QUrl::FullyEncoded)));
    } else {
        view_->setHtml(FileText(file));
    }
    return true;
}

// From info.htm, "rules.htm#start" resolves to rules.htm in the same folder. toLocalFile drops the
// fragment, so the file is loaded first and the original link's fragment is scrolled to
// afterwards.
void TFormHelp::OpenClickedLink(const QUrl& url) {
    // Relative targets are files beside the page shown now.
    const QUrl target = view_->document()->baseUrl().resolved(url);
    if (target.isLocalFile()) {
        const std::filesystem::path file = target.toLocalFile().toStdU16String();
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec) && (IsPage(file) || IsPicture(file))) {
            ShowLocal(file);
            if (!url.fragment().isEmpty()) {
                view_->scrollToAnchor(url.fragment());
            }
            return;
        }
    }
    // A link such as "#start" normally resolves to the current file and is handled above by
    // reloading it. This branch serves when that file no longer qualifies, for example because it
    // was deleted, and scrolls in the text still held.
    if (url.isRelative() && url.path().isEmpty() && !url.fragment().isEmpty()) {
        view_->scrollToAnchor(url.fragment());
        return;
    }
    // What remains goes to the system: web addresses, local files of other types and local targets
    // that do not exist.
    platform::ShellOpen(target);
    Q_EMIT linkOpenedOutside(target);
}

void TFormHelp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFormHelp::eventFilter(QObject* watched, QEvent* event) {
    // Esc closes the window also while the view has the keyboard focus.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        // Returning true consumes the key, so the view does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
