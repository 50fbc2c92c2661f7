#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QtGlobal>

class QWidget;
namespace station {
class SystemWatch;
}

// Windows tells the top-level windows that the computer goes to sleep and
// that it woke up (WM_POWERBROADCAST, PBT_APMSUSPEND and
// PBT_APMRESUMEAUTOMATIC); the main window hands both on to the station core,
// which tries the link and the web again at once. Elsewhere nothing comes.
class PowerMessages final : public QAbstractNativeEventFilter {
public:
    PowerMessages(const QWidget& window, station::SystemWatch& system) : window_(window), system_(system) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& window_;
    station::SystemWatch& system_;
    // Qt may show one posted message twice (its event loop, then the window's procedure).
    quintptr lastEvent_ = 0;
    qint64 lastAt_ = 0;
};
