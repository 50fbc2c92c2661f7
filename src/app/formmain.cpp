#include "app/formmain.h"

#include "app/artwork.h"
#include "app/dialogs.h"
#include "app/formjournal.h"
#include "app/language.h"
#include "info/formhelp.h"
#include "publish/endpoint.h"
#include "station/courier.h"
#include "station/engine.h"
#include "station/feedwatch.h"
#include "station/link.h"
#include "station/racestate.h"
#include "station/settingseditor.h"
#include "station/startup.h"
#include "station/updateoffer.h"
#include "station/updater.h"
#include "ui_formmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTime>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
// A feed that is up but quiet: not yet a failure, but worth a look.
const QColor kWarning(204, 102, 0);

// The password entry masks with "*" whatever the desktop style's own mask is.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A null colour means the default, taken from the application's palette at the time of the call.
// Only the given role of the widget's own palette changes.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor* colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour != nullptr ? *colour : QApplication::palette().color(role));
    widget->setPalette(palette);
}

} // namespace

TFormMain::TFormMain(DialogSeam& dialogs, TFormHelp& help, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TFormMain>()), dialogs_(dialogs), help_(help),
      messageAccepted_(new QLabel(this)), waitingShown_(new QTimer(this)), webTick_(new QTimer(this)),
      sentNowShown_(new QTimer(this)) {
    ui_->setupUi(this);
    // Single fixed border, system menu and minimise button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    baseCaption_ = windowTitle();

    ui_->edUser->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), ui_->edUser));
    auto* asterisk = new AsteriskStyle;
    asterisk->setParent(ui_->edPass);
    ui_->edPass->setStyle(asterisk);

    const qreal dpr = devicePixelRatioF();
    ui_->bbtnSelect->setIcon(QIcon(artwork::FolderIcon(22, dpr)));
    ui_->bbtnSelect->setIconSize(QSize(22, 22));
    ui_->Background->setPixmap(artwork::Background(ui_->Background->width(), dpr));
    ui_->Background->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetTextColour(ui_->btnUpdate, QPalette::ButtonText, &kRed);
    ui_->btnJournal->setIcon(QIcon(artwork::JournalIcon(18, dpr)));
    ui_->btnJournal->setIconSize(QSize(18, 18));

    // The at-a-glance line sits on the divider under the status block, in a
    // smaller type; the divider's bevel goes on to the right of it (GlanceChanged).
    KeepGlanceDesign();
    messageAccepted_->setParent(ui_->pnlGlance);
    messageAccepted_->setObjectName(u"lblMessageAccepted"_s);
    messageAccepted_->setText(tr("zpráva ✓"));
    messageAccepted_->hide();
    QFont small = ui_->pnlGlance->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    ui_->pnlGlance->setFont(small);
    ui_->lblLastData->setText(tr("data %1").arg(u"–"_s));
    ui_->lblLastWeb->setText(tr("web %1").arg(u"–"_s));
    ui_->lblLatency->hide();
    for (QLabel* note :
         {ui_->lblLinkNote, ui_->lblWebNote, ui_->lblRehearsal, ui_->lblIpNote, ui_->lblSetupHint}) {
        note->setFont(small);
    }
    SetTextColour(ui_->lblRehearsal, QPalette::WindowText, &kWarning);
    SetTextColour(ui_->lblSetupHint, QPalette::WindowText, &kWarning);
    SetTextColour(ui_->lblIpNote, QPalette::WindowText, &kWarning);
    waitingShown_->setSingleShot(true);
    connect(waitingShown_, &QTimer::timeout, this, &TFormMain::RefreshWeb);
    connect(webTick_, &QTimer::timeout, this, &TFormMain::RefreshWeb);
    sentNowShown_->setSingleShot(true);
    connect(sentNowShown_, &QTimer::timeout, this, [this] {
        sentNowNote_.clear();
        RefreshWeb();
    });
    SetGlanceTimes(times_);
    RefreshWeb();
    GlanceChanged();
    ui_->edtText->setPlaceholderText(tr("Zpráva pro diváky, Enter odešle"));

    connect(ui_->btnStart, &QPushButton::clicked, this, &TFormMain::SaveEntries);
    connect(ui_->bbtnSelect, &QPushButton::clicked, this, &TFormMain::ChooseFolder);
    connect(ui_->btnHelp, &QPushButton::clicked, this, &TFormMain::ShowHelp);
    connect(ui_->btnJournal, &QToolButton::clicked, this, &TFormMain::ShowJournal);
    connect(new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, this,
            &TFormMain::ShowJournal);
    connect(ui_->btnNat, &QToolButton::clicked, this, &TFormMain::natClicked);
    connect(ui_->btnCLUB, &QToolButton::clicked, this, &TFormMain::clubClicked);
    for (QLineEdit* entry : {ui_->edUser, ui_->edPass, ui_->edIP}) {
        connect(entry, &QLineEdit::textChanged, ui_->btnStart, [this] { ui_->btnStart->setEnabled(true); });
        connect(entry, &QLineEdit::returnPressed, this, &TFormMain::EntryReturnPressed);
    }
    connect(ui_->edtText, &QLineEdit::textChanged, ui_->btnTextSend,
            [this] { ui_->btnTextSend->setEnabled(true); });
    connect(ui_->btnTextSend, &QPushButton::clicked, this, &TFormMain::SendMessage);
    // Enter in the message entry sends it, whether or not its button is enabled.
    connect(ui_->edtText, &QLineEdit::returnPressed, this, &TFormMain::SendMessage);
    connect(ui_->btnClearWeb, &QPushButton::clicked, this, &TFormMain::clearWebRequested);
    connect(ui_->btnRepublish, &QPushButton::clicked, this, &TFormMain::republishRequested);
    connect(ui_->btnSendNow, &QPushButton::clicked, this, &TFormMain::sendNowRequested);
    // The explanation of a refused entry goes once the operator types again.
    connect(ui_->edIP, &QLineEdit::textEdited, ui_->lblIpNote, &QWidget::hide);
    // Enter on a focused button presses it, as Space does (Qt's buttons take
    // only Space outside a dialog).
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        button->installEventFilter(this);
    }
    connect(ui_->btnUpdate, &QToolButton::clicked, this, [this] {
        // One download at a time: the button is back once the update did not go ahead.
        ui_->btnUpdate->setEnabled(false);
        Q_EMIT updateRequested();
    });
}

// The filter sits on the application, not on this window, so it is taken off while this object is
// still whole. The flag tells whether it was ever installed.
TFormMain::~TFormMain() {
    if (keyPreview_) {
        qApp->removeEventFilter(this);
    }
}

void TFormMain::AttachEngine(station::Engine& engine) {
    using namespace station;
    SettingsEditor& settings = engine.Settings();
    TimingLink& link = engine.Link();
    UpdateOffer& offer = engine.Offer();
    Courier& deliveries = engine.Deliveries();
    settingsFileName_ = QString::fromStdU16String(settings.File().filename().u16string());

    connect(this, &TFormMain::showRequested, &engine.StartUpSequence(), &StartUp::Begin);
    connect(this, &TFormMain::saveRequested, &settings, &SettingsEditor::SaveConnection);
    connect(this, &TFormMain::directoryChosen, &settings, &SettingsEditor::ChooseFolder);
    connect(this, &TFormMain::natClicked, &settings, &SettingsEditor::ToggleNation);
    connect(this, &TFormMain::clubClicked, &settings, &SettingsEditor::ToggleClub);
    connect(this, &TFormMain::textSendRequested, &engine, &Engine::SendMessage);
    connect(this, &TFormMain::clearWebRequested, &engine, &Engine::AskClearWeb);
    connect(this, &TFormMain::clearWebConfirmed, &engine, &Engine::ClearWeb);
    connect(this, &TFormMain::republishRequested, &engine, &Engine::AskRepublish);
    connect(this, &TFormMain::republishConfirmed, &engine, &Engine::Republish);
    connect(this, &TFormMain::sendNowRequested, &deliveries, &Courier::SendNow);
    connect(this, &TFormMain::updateRequested, &offer, &UpdateOffer::Install);
    connect(this, &TFormMain::closeRequested, &engine, &Engine::Close);
    // At once, on this thread: the engine may be waiting for a web server just now.
    connect(this, &TFormMain::closeRequested, &engine, &Engine::AbortTransfers, Qt::DirectConnection);

    connect(&engine.StartUpSequence(), &StartUp::keyPreviewEnabled, this, &TFormMain::EnableKeyPreview);
    connect(&engine.StartUpSequence(), &StartUp::captionSuffixChanged, this, &TFormMain::SetCaptionSuffix);
    connect(&settings, &SettingsEditor::entriesShown, this, &TFormMain::ShowEntries);
    connect(&settings, &SettingsEditor::togglesChanged, this, &TFormMain::SetToggles);
    connect(&settings, &SettingsEditor::ipRestored, this, &TFormMain::RestoreIp);
    connect(&settings, &SettingsEditor::startEnabledChanged, this, &TFormMain::SetStartEnabled);
    connect(&settings, &SettingsEditor::settingsNotSaved, this, &TFormMain::ShowSettingsNotSaved);
    connect(&engine.StartUpSequence(), &StartUp::running, this, &TFormMain::ClearStatus);
    connect(&engine.Race(), &RaceState::codexRead, this, &TFormMain::ShowCodex);
    connect(&engine.Race(), &RaceState::heatRead, this, &TFormMain::ShowHeat);
    connect(&engine.Race(), &RaceState::onlineStateCleared, this, &TFormMain::ClearOnlineState);
    connect(&link, &TimingLink::linkEvent, this, &TFormMain::ShowLinkEvent);
    connect(&engine, &Engine::clearWebAsked, this, &TFormMain::ConfirmClearWeb);
    connect(&engine, &Engine::republishAsked, this, &TFormMain::ConfirmRepublish);
    connect(&settings, &SettingsEditor::rehearsalServer, this, &TFormMain::ShowRehearsal);
    connect(&settings, &SettingsEditor::entriesMissing, this, &TFormMain::ShowMissingEntries);
    connect(&link, &TimingLink::notConnected, this, &TFormMain::ShowLinkDown);
    connect(&engine.Feed(), &FeedWatch::awaitingData, this, &TFormMain::ShowAwaitingData);
    connect(&deliveries, &Courier::webTrouble, this, &TFormMain::ShowWebTrouble);
    connect(&deliveries, &Courier::documentsSetAside, this, &TFormMain::ShowSetAside);
    connect(&deliveries, &Courier::kindsRefused, this, &TFormMain::ShowKindsRefused);
    connect(&deliveries, &Courier::waitCanBeCut, this, &TFormMain::SetWaitCanBeCut);
    connect(&deliveries, &Courier::sentNow, this, &TFormMain::ShowSentNow);
    connect(&engine.Race(), &RaceState::timingTrouble, this, &TFormMain::ShowTimingTrouble);
    connect(&engine, &Engine::problemReported, this, &TFormMain::ShowProblem);
    connect(&link, &TimingLink::closeAllowed, this, &TFormMain::AllowClose);
    connect(&offer, &UpdateOffer::updateOffered, this, &TFormMain::OfferUpdate);
    connect(&offer, &UpdateOffer::updateAbandoned, this, &TFormMain::RestoreUpdateOffer);
    connect(&offer, &UpdateOffer::updateFailed, this, &TFormMain::ShowUpdateFailed);
    connect(&offer, &UpdateOffer::terminateRequested, this, &TFormMain::Terminate);
    connect(&engine.Updater(), &StationUpdater::updateProgress, this, &TFormMain::ShowUpdateProgress);
    connect(&engine.Feed(), &FeedWatch::dataAt, this, &TFormMain::ShowFeedData);
    connect(&engine.Feed(), &FeedWatch::silenceChanged, this, &TFormMain::SetFeedSilent);
    connect(&deliveries, &Courier::published, this, &TFormMain::ShowPublished);
    connect(&deliveries, &Courier::waitingChanged, this, &TFormMain::ShowWaiting);
    connect(&deliveries, &Courier::finishDelivered, this, &TFormMain::ShowFinishLatency);
}

// A show event also comes when a minimised window is restored, so the flag keeps the start-up
// sequence from running again.
void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Q_EMIT showRequested();
    }
}

// The first attempt is ignored and reported to the engine; further ones before the answer are
// ignored without another signal. Once closing is allowed, the help window is closed along with
// this one so that it does not stay behind alone.
void TFormMain::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        help_.close();
        event->accept();
        return;
    }
    // The engine ends the link first; the window closes when it says so.
    event->ignore();
    if (!closeRequested_) {
        closeRequested_ = true;
        Q_EMIT closeRequested();
    }
}

// The flag is set before the close is queued, so closeEvent accepts it instead of asking the
// engine once more.
void TFormMain::AllowClose() {
    closeAllowed_ = true;
    // Queued: the answer may arrive while the refused close request is still being handled.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// The guard keeps the flag in step with the installed filter, which the destructor relies on.
void TFormMain::EnableKeyPreview() {
    if (!keyPreview_) {
        keyPreview_ = true;
        qApp->installEventFilter(this);
    }
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // F1 anywhere in this window opens the info window; the key still goes on to the control.
    if (key->key() == Qt::Key_F1 && widget != nullptr && widget->window() == this && !key->isAutoRepeat()) {
        ShowHelp();
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button != nullptr && button->window() == this && button->isEnabled() && button->isVisible()) {
            if (!key->isAutoRepeat()) {
                button->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::SetCaptionSuffix(const QString& suffix) {
    setWindowTitle(baseCaption_ + suffix);
}

void TFormMain::ShowEntries(const Entries& entries) {
    ui_->edPass->setText(entries.password);
    ui_->edUser->setText(entries.user);
    ui_->edIP->setText(entries.ip);
    ui_->edDatabase->setText(entries.dir);
}

void TFormMain::SetToggles(bool natOn, bool clubOn) {
    SetTextColour(ui_->btnNat, QPalette::ButtonText, natOn ? &kGreen : nullptr);
    SetTextColour(ui_->btnCLUB, QPalette::ButtonText, clubOn ? &kGreen : nullptr);
}

void TFormMain::RestoreIp(const QString& ip, const QString& reason) {
    // The address is what the operator has to look at again.
    if (focusWidget() == ui_->btnStart || focusWidget() == ui_->edtText) {
        ui_->edIP->setFocus(Qt::OtherFocusReason);
    }
    ui_->edIP->setText(ip);
    ui_->lblIpNote->setText(reason);
    ui_->lblIpNote->setToolTip(reason);
    ui_->lblIpNote->show();
}

void TFormMain::SetStartEnabled(bool enabled) {
    ui_->btnStart->setEnabled(enabled);
}

// The captions and colours of the status block are the window's; the
// station says what happened.
void TFormMain::ShowLinkEvent(LinkEvent event) {
    switch (event) {
    case LinkEvent::Connecting:
        ClearOnlineState();
        break;
    case LinkEvent::Connected:
        ui_->lblConChronyx->setText(tr("připojeno"));
        SetTextColour(ui_->lblConChronyx, QPalette::WindowText, &kGreen);
        linkDown_.clear();
        RefreshLinkNote();
        break;
    case LinkEvent::Closed:
    case LinkEvent::Reconnecting:
        ClearWebCaption();
        [[fallthrough]];
    case LinkEvent::Failed:
        ui_->lblConChronyx->setText(tr("nepřipojeno"));
        SetTextColour(ui_->lblConChronyx, QPalette::WindowText, &kRed);
        break;
    }
}

void TFormMain::ShowCodex(const QString& codex) {
    ui_->lblcodex->setText(codex);
}

void TFormMain::ShowHeat(const QString& heat) {
    ui_->lblRun->setText(heat);
}

void TFormMain::ClearOnlineState() {
    ui_->lblcodex->clear();
    ui_->lblRun->clear();
}

void TFormMain::ClearStatus() {
    ClearOnlineState();
    ui_->lblConChronyx->clear();
    SetTextColour(ui_->lblConChronyx, QPalette::WindowText, nullptr);
    ClearWebCaption();
}

void TFormMain::ClearWebCaption() {
    if (webTrouble_ != WebTrouble::None || waiting_ > 0) {
        return;
    }
    ui_->lblConWeb->clear();
    SetTextColour(ui_->lblConWeb, QPalette::WindowText, nullptr);
}

void TFormMain::ShowSettingsNotSaved(const QString& why) {
    dialogs_.Inform(this, tr("Orvana Ruru"), why);
}

void TFormMain::ConfirmClearWeb(const QString& user) {
    if (dialogs_.Confirm(this, tr("Smazat WEB"),
                         tr("Opravdu smazat všechny závody z webu pro ID: %1?").arg(user))) {
        Q_EMIT clearWebConfirmed();
    }
}

void TFormMain::ConfirmRepublish() {
    if (dialogs_.Confirm(
            this, tr("Publikovat znovu vše"),
            tr("Publikovat znovu stav závodu, všechny startovní listiny a výsledky aktuálního kola "
               "z databáze měření?"))) {
        Q_EMIT republishConfirmed();
    }
}

// A feed line or a publication that could not be handled: the station goes on
// by itself, so the operator is not interrupted by a box. The latest problem
// stays at hand on the link's status label; the engine put it in the journal.
void TFormMain::ShowProblem(const QString& text) {
    ui_->lblConChronyx->setToolTip(QTime::currentTime().toString(u"HH:mm:ss"_s) + u" "_s + text);
}

void TFormMain::ShowFeedData(qint64 msecsSinceEpoch) {
    ui_->lblLastData->setText(
        tr("data %1").arg(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(u"HH:mm:ss"_s)));
    GlanceChanged();
}

// Only the colour and the tooltip change here; the time shown remains that of the last data.
void TFormMain::SetFeedSilent(bool silent) {
    SetTextColour(ui_->lblLastData, QPalette::WindowText, silent ? &kWarning : nullptr);
    ui_->lblLastData->setToolTip(silent ? tr("Měřící PC je připojeno, ale delší dobu neposlalo žádná data")
                                        : tr("Poslední data z měřícího PC"));
}

void TFormMain::ShowPublished(const QString& endpoint, const QString& caption) {
    // Its colour follows with what the outcome means (ShowWebTrouble).
    ui_->lblConWeb->setText(caption);
    lastEndpoint_ = endpoint;
}

// The timer must start before RefreshWeb runs, because RefreshWeb takes a stopped timer to mean
// that the delay is over. When the count goes from 0 to 1, the timer runs and the shown count
// stays 0. If the document is delivered in time, the count returns to 0 and the operator sees
// nothing; otherwise the timeout shows it.
void TFormMain::ShowWaiting(int waiting) {
    waiting_ = waiting;
    // In normal running a document waits a few milliseconds: only one that
    // has waited a moment is worth the operator's eye.
    if (waiting_ > 0 && waitingShownCount_ == 0 && !waitingShown_->isActive()) {
        waitingShown_->start(times_.waitingShownMs);
    }
    RefreshWeb();
}

// The tick restarts at once with its new interval, whereas a delay already running for waiting
// documents keeps its old length.
void TFormMain::SetGlanceTimes(const GlanceTimes& times) {
    times_ = times;
    webTick_->start(times_.tickMs);
}

void TFormMain::ShowWebTrouble(WebTrouble trouble, const QString& reason) {
    webTrouble_ = trouble;
    webReason_ = reason;
    // The caption is green for an answer of 1xx to 3xx (a redirect shows "OK"
    // and its trouble below), red otherwise.
    const bool answered = trouble == WebTrouble::None || trouble == WebTrouble::Redirect;
    SetTextColour(ui_->lblConWeb, QPalette::WindowText, answered ? &kGreen : &kRed);
    if (trouble == WebTrouble::None) {
        // The service took the document.
        lastWebSuccess_ = QDateTime::currentMSecsSinceEpoch();
        const QString now = QTime::currentTime().toString(u"HH:mm:ss"_s);
        ui_->lblLastWeb->setText(tr("web %1").arg(now));
        if (publish::EndpointNamed(lastEndpoint_.toStdString()) == publish::Endpoint::Message) {
            messageAccepted_->setToolTip(tr("Zprávu pro diváky server přijal v %1").arg(now));
            messageAccepted_->show();
        }
    }
    RefreshWeb();
}

void TFormMain::RefreshWeb() {
    if (waiting_ == 0) {
        waitingShown_->stop();
        waitingShownCount_ = 0;
    } else if (waitingShownCount_ > 0 || !waitingShown_->isActive()) {
        waitingShownCount_ = waiting_;
    }
    ui_->lblWaiting->setText(tr("čeká %1").arg(waitingShownCount_));
    // Only a wait can be cut short: a slow service that answers, or a refused
    // ID, gain nothing from it.
    ui_->btnSendNow->setVisible(waitingShownCount_ > 0 && waitCanBeCut_ && ui_->lblSetupHint->isHidden());

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool stale =
        waitingShownCount_ > 0 && (lastWebSuccess_ == 0 || now - lastWebSuccess_ > times_.webStaleMs);
    SetTextColour(ui_->lblLastWeb, QPalette::WindowText, stale ? &kWarning : nullptr);

    // Timing files that cannot be read keep the whole race from the web,
    // whatever the service does.
    QString note = timingTrouble_;
    const WebTrouble trouble = note.isEmpty() ? webTrouble_ : WebTrouble::None;
    switch (trouble) {
    case WebTrouble::None:
        break;
    case WebTrouble::Login:
        note = tr("ID nebo heslo odmítnuto – opravte je a stiskněte Uložit");
        break;
    case WebTrouble::Unreachable:
        // "500 " above is the caption of an exchange without an answer, never the service's own.
        note = tr("server neodpověděl (%1)").arg(webReason_);
        break;
    case WebTrouble::Redirect:
        note = tr("server přesměrovává na %1: opravte adresu v %2").arg(webReason_, settingsFileName_);
        break;
    case WebTrouble::Refused:
        // A kind of document refused for long says more than this one refusal.
        note = kindsRefused_.isEmpty() ? webReason_ : kindsRefused_;
        break;
    }
    if (trouble != WebTrouble::None && trouble != WebTrouble::Login && trouble != WebTrouble::Redirect &&
        waiting_ > 0) {
        note += tr(" – čeká %1").arg(waiting_);
        if (lastWebSuccess_ > 0) {
            note += tr(", poslední úspěch před %1 s").arg((now - lastWebSuccess_) / 1000);
        }
    }
    if (note.isEmpty()) {
        note = kindsRefused_;
    }
    // What a click on "send now" did, and documents set aside, are told
    // while nothing more pressing is.
    const QColor* colour = &kRed;
    if (note.isEmpty() && !sentNowNote_.isEmpty()) {
        note = sentNowNote_;
        colour = nullptr;
    } else if (note.isEmpty() && !setAsideNote_.isEmpty()) {
        note = setAsideNote_;
        colour = &kWarning;
    }
    ui_->lblWebNote->setText(note);
    ui_->lblWebNote->setToolTip(note);
    SetTextColour(ui_->lblWebNote, QPalette::WindowText, colour);
    GlanceChanged();
}

void TFormMain::ShowLinkDown(const QString& address, const QString& reason) {
    linkDown_ = address.isEmpty() ? reason : tr("%1 – %2").arg(address, reason);
    RefreshLinkNote();
}

void TFormMain::ShowAwaitingData(bool awaiting) {
    // A new connection shows "připojeno" at once; until its first data the
    // operator sees that nothing has come yet.
    awaitingData_ = awaiting;
    RefreshLinkNote();
}

void TFormMain::ShowTimingTrouble(const QString& text) {
    timingTrouble_ = text;
    RefreshWeb();
}

void TFormMain::RefreshLinkNote() {
    // The link down says most; while it is up, a connection that has sent nothing yet.
    QString note = linkDown_;
    const QColor* colour = &kRed;
    if (note.isEmpty() && awaitingData_) {
        note = tr("čeká na data z měřícího PC");
        colour = &kWarning;
    }
    ui_->lblLinkNote->setText(note);
    ui_->lblLinkNote->setToolTip(note);
    SetTextColour(ui_->lblLinkNote, QPalette::WindowText, colour);
    GlanceChanged();
}

void TFormMain::ShowRehearsal(const QString& hostAndPort) {
    ui_->lblRehearsal->setText(tr("zkouška: %1").arg(hostAndPort));
    ui_->lblRehearsal->setToolTip(tr("Stanice publikuje na jiný server než na živé výsledky"));
    ui_->lblRehearsal->show();
    GlanceChanged();
}

void TFormMain::ShowMissingEntries(bool user, bool password, bool folder) {
    QStringList entries;
    if (user) {
        entries << tr("ID uživatele");
    }
    if (password) {
        entries << tr("heslo");
    }
    const QString missing = entries.join(tr(" a "));
    QString hint;
    // With a folder the link runs: a missing ID or password then keeps the
    // race from the web, which is trouble, not a first step.
    bool trouble = false;
    if (!entries.isEmpty() && folder) {
        hint = tr("Nejprve vyplňte %1, vyberte složku Chronyx (tlačítko se složkou) a stiskněte Uložit.")
                   .arg(missing);
    } else if (!entries.isEmpty()) {
        hint = user && password ? tr("Chybí ID uživatele a heslo: vyplňte je a stiskněte Uložit")
               : user           ? tr("Chybí ID uživatele: vyplňte ho a stiskněte Uložit")
                                : tr("Chybí heslo: vyplňte ho a stiskněte Uložit");
        trouble = true;
    } else if (folder) {
        hint = tr("Nejprve vyberte složku Chronyx (tlačítko se složkou).");
    }
    SetTextColour(ui_->lblSetupHint, QPalette::WindowText, trouble ? &kRed : &kWarning);
    ui_->lblSetupHint->setText(hint);
    ui_->lblSetupHint->setVisible(!hint.isEmpty());
    ui_->lblLinkNote->setVisible(hint.isEmpty());
    ui_->lblWebNote->setVisible(hint.isEmpty());
    RefreshWeb();
}

void TFormMain::ShowKindsRefused(const QString& text) {
    kindsRefused_ = text;
    RefreshWeb();
}

void TFormMain::SetWaitCanBeCut(bool can) {
    waitCanBeCut_ = can;
    RefreshWeb();
}

void TFormMain::ShowSentNow(const QString& text) {
    sentNowNote_ = text;
    sentNowShown_->start(times_.sentNowShownMs);
    RefreshWeb();
}

void TFormMain::ShowSetAside(const QString& text) {
    setAsideNote_ = text;
    RefreshWeb();
}

// Milliseconds become seconds with two decimals, so 1234 is shown as 1.23 with the decimal sign of
// the language's number locale.
void TFormMain::ShowFinishLatency(qint64 latencyMs) {
    ui_->lblLatency->setText(
        tr("cíl → web %1 s")
            .arg(language::NumberLocale().toString(static_cast<double>(latencyMs) / 1000.0, 'f', 2)));
    ui_->lblLatency->show();
    GlanceChanged();
}

void TFormMain::KeepGlanceDesign() {
    glanceBottom_ = ui_->pnlGlance->geometry().bottom() + 1;
    glanceRowSlot_ = ui_->pnlGlance->height();
    rehearsalDesigned_ = ui_->lblRehearsal->geometry();
    webNoteDesigned_ = ui_->lblWebNote->geometry();
}

// The at-a-glance line shows every text whole, in either language, with any
// font and at any scaling of the screen: its labels take the width their
// texts need. They stand in one row on the divider while that row fits the
// divider; otherwise the two clocks (data, web) go in a row above the rest,
// and the rows grow upwards from the divider. The rehearsal note above moves
// up with them, so that nothing covers it. The panel covers the divider only
// as far as its widest row goes; the bevel goes on to the right of it.
void TFormMain::GlanceChanged() {
    constexpr int kSpacing = 10;
    constexpr int kRightMargin = 4;
    const int available = ui_->DividerBevel1->width() - kRightMargin;
    const auto shown = [](std::initializer_list<QLabel*> labels) {
        QList<QLabel*> visible;
        for (QLabel* label : labels) {
            if (!label->isHidden()) {
                visible << label;
            }
        }
        return visible;
    };
    const QList<QLabel*> clocks = shown({ui_->lblLastData, ui_->lblLastWeb});
    const QList<QLabel*> counters = shown({ui_->lblWaiting, ui_->lblLatency, messageAccepted_});
    const auto widthOf = [](const QList<QLabel*>& row) {
        int width = 0;
        for (const QLabel* label : row) {
            width += (width > 0 ? kSpacing : 0) + label->sizeHint().width();
        }
        return width;
    };
    // Rows left to right, each as long as fits; a label wider than a whole row gets one of its own.
    const auto fill = [&](const QList<QLabel*>& labels, QList<QList<QLabel*>>& rows) {
        for (QLabel* label : labels) {
            if (rows.isEmpty() || rows.last().isEmpty() ||
                widthOf(rows.last() + QList<QLabel*>{label}) > available) {
                rows.append(QList<QLabel*>());
            }
            rows.last() << label;
        }
    };
    QList<QList<QLabel*>> rows;
    if (widthOf(clocks + counters) <= available) {
        rows.append(clocks + counters);
    } else {
        fill(clocks, rows);
        rows.append(QList<QLabel*>());
        fill(counters, rows);
        rows.removeAll(QList<QLabel*>());
    }
    int rowHeight = 0;
    for (const QLabel* label : clocks + counters) {
        rowHeight = std::max(rowHeight, label->sizeHint().height());
    }
    // The bottom row keeps the height it was designed with, centred on the bevel.
    const int bottomSlot = std::max(glanceRowSlot_, rowHeight);
    const int height = bottomSlot + static_cast<int>(std::max<qsizetype>(0, rows.size() - 1)) * rowHeight;
    int panelWidth = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool bottom = r == rows.size() - 1;
        const int top = bottom ? height - bottomSlot : static_cast<int>(r) * rowHeight;
        int x = 0;
        for (QLabel* label : rows.at(r)) {
            label->setGeometry(x, top, label->sizeHint().width(), bottom ? bottomSlot : rowHeight);
            x += label->sizeHint().width() + kSpacing;
        }
        panelWidth = std::max(panelWidth, widthOf(rows.at(r)));
    }
    QWidget* line = ui_->pnlGlance;
    line->setGeometry(line->x(), glanceBottom_ - height,
                      std::min(panelWidth + kRightMargin, ui_->DividerBevel1->width()), height);

    // The rehearsal note stands right above the line; the web note takes the
    // room down to the next of them (a third line of a long reason fits
    // unless both are there).
    QRect rehearsal = rehearsalDesigned_;
    if (rehearsal.bottom() >= line->y()) {
        const int noteHeight = ui_->lblRehearsal->sizeHint().height();
        rehearsal = QRect(rehearsal.x(), line->y() - noteHeight, rehearsal.width(), noteHeight);
    }
    ui_->lblRehearsal->setGeometry(rehearsal);
    const int notesEnd = (ui_->lblRehearsal->isHidden() ? line->y() : rehearsal.y()) - 1;
    // The web note takes the link note's line while that has nothing to say,
    // and the send-now button's width while it is hidden.
    QRect webNote = webNoteDesigned_;
    if (ui_->lblLinkNote->text().isEmpty()) {
        webNote.setTop(ui_->lblLinkNote->y());
    }
    if (ui_->btnSendNow->isHidden()) {
        webNote.setRight(ui_->lblLinkNote->geometry().right());
    }
    webNote.setBottom(notesEnd);
    ui_->lblWebNote->setGeometry(webNote);
    // The first start's hint stands where the link's and the web's notes are.
    QRect hint = ui_->lblSetupHint->geometry();
    hint.setBottom(notesEnd);
    ui_->lblSetupHint->setGeometry(hint);
}

void TFormMain::OfferUpdate(const QString& version, const QString& size) {
    updateCaption_ = tr("Aktualizovat na verzi %1 %2").arg(version, size);
    if (ui_->btnUpdate->isEnabled()) {
        ui_->btnUpdate->setText(updateCaption_);
    }
    ui_->btnUpdate->setVisible(true);
}

void TFormMain::ShowUpdateProgress(int percent) {
    ui_->btnUpdate->setText(tr("Stahuji aktualizaci… %1 %").arg(percent));
}

void TFormMain::RestoreUpdateOffer() {
    ui_->btnUpdate->setText(updateCaption_);
    ui_->btnUpdate->setEnabled(true);
}

void TFormMain::ShowUpdateFailed(const QString& why) {
    dialogs_.Inform(this, tr("Aktualizace"), why);
}

// The server's run switch or the self-update ends the program. The link is
// not ended first: the program stops as the timing PC would see a lost PC.
void TFormMain::Terminate(Ending why) {
    if (why == Ending::RunSwitchOff) {
        dialogs_.Inform(this, u"Orvana Ruru"_s, tr("Aplikace bude ukončena."));
    }
    closeAllowed_ = true;
    close();
    Q_EMIT terminated();
}

void TFormMain::SendMessage() {
    // Sent with the button: the next message is typed in the entry, not on the control after the button.
    if (focusWidget() == ui_->btnTextSend) {
        ui_->edtText->setFocus(Qt::OtherFocusReason);
    }
    ui_->btnTextSend->setEnabled(false);
    // Shown again once the service has taken this one.
    messageAccepted_->hide();
    GlanceChanged();
    Q_EMIT textSendRequested(ui_->edtText->text());
}

Entries TFormMain::TypedEntries() const {
    return Entries{ui_->edUser->text(), ui_->edPass->text(), ui_->edIP->text(), ui_->edDatabase->text()};
}

// Where the operator goes on after saving with the button (which then goes
// grey, and Qt would hand the focus to the control after it): what is still
// missing, else the message for the spectators. Saved with Enter in an
// entry, the focus stays in the entry.
QWidget* TFormMain::NextAfterSave() const {
    if (ui_->edUser->text().trimmed().isEmpty()) {
        return ui_->edUser;
    }
    if (ui_->edPass->text().trimmed().isEmpty()) {
        return ui_->edPass;
    }
    if (ui_->edDatabase->text().trimmed().isEmpty()) {
        return ui_->bbtnSelect;
    }
    return ui_->edtText;
}

void TFormMain::SaveEntries() {
    if (focusWidget() == ui_->btnStart) {
        NextAfterSave()->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT saveRequested(TypedEntries());
}

// Enter follows the state of the Save button, so it does nothing while there is no change to save.
// Enter in the message entry has no such condition.
void TFormMain::EntryReturnPressed() {
    if (ui_->btnStart->isEnabled()) {
        SaveEntries();
    }
}

void TFormMain::ChooseFolder() {
#ifdef Q_OS_WIN
    QString start = u"C:\\"_s;
#else
    QString start = QDir::homePath();
#endif
    // The folder set now, when it is there: a neighbouring one is chosen in a click.
    const QString current = ui_->edDatabase->text().trimmed();
    if (!current.isEmpty() && QDir(current).exists()) {
        start = QDir::fromNativeSeparators(current);
    }
    const QString folder = dialogs_.ChooseFolder(this, tr("Vyber složku"), start);
    if (!folder.isEmpty()) {
        ui_->edDatabase->setText(QDir::toNativeSeparators(folder));
    }
    Q_EMIT directoryChosen(QDir::toNativeSeparators(folder), TypedEntries());
}

void TFormMain::ShowHelp() {
    help_.ShowBeside(*this);
}

// Until the window has been given a journal, the button and F2 do nothing.
void TFormMain::ShowJournal() {
    if (journal_ != nullptr) {
        journal_->ShowBeside(*this);
    }
}
