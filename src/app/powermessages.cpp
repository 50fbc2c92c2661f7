#include "app/powermessages.h"

#include "station/systemwatch.h"

#include <QMetaObject>
#include <QWidget>
#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool PowerMessages::nativeEventFilter([[maybe_unused]] const QByteArray& eventType,
                                      [[maybe_unused]] void* message, qintptr* /*result*/) {
#ifdef Q_OS_WIN
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(message);
    // Every top-level window gets the message; the main window's is the one.
    if (msg->message != WM_POWERBROADCAST || window_.internalWinId() == 0 ||
        msg->hwnd != reinterpret_cast<HWND>(window_.internalWinId())) {
        return false;
    }
    const auto event = static_cast<quintptr>(msg->wParam);
    if (event != PBT_APMSUSPEND && event != PBT_APMRESUMEAUTOMATIC) {
        return false;
    }
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (event == lastEvent_ && now - lastAt_ < 1000) {
        return false;
    }
    lastEvent_ = event;
    lastAt_ = now;
    // The station core lives on its own thread: queued.
    if (event == PBT_APMSUSPEND) {
        QMetaObject::invokeMethod(&system_, &station::SystemWatch::Suspending, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(&system_, &station::SystemWatch::Resumed, Qt::QueuedConnection);
    }
#endif
    // Qt and the system go on with the message as always.
    return false;
}
