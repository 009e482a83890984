#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <string_view>

/// The application's title, the error box's caption: the program's name.
QString ApplicationTitle();

/// The error box's text: `message` (8-bit, paths in their real bytes)
/// decoded, with '.' appended when its last character's code is above '.'.
QString ErrorBoxText(std::string_view message);

/// The application's error box: modal, the title as caption, an error icon,
/// one OK button. Never throws.
void ShowErrorBox(std::string_view message) noexcept;

/// Runs one handler. An error that leaves it is shown in the error box and
/// goes no further, so no exception ever passes through Qt's event loop.
template <class Handler>
void RunGuarded(Handler&& handler) noexcept
{
  try {
    handler();
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

/// Connects `signal` to the handler `receiver->*handler`, run in the guard.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)())
{
  return QObject::connect(sender, signal, receiver,
                          [receiver, handler] { RunGuarded([&] { (receiver->*handler)(); }); });
}
