// The sign-in screen's object for QML: the form's state, its input, the intro's flag and
// timing, and the new-number dialog as a signal carrying its own object.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>

#include "ui/sign_in/sign_in.h"

namespace vexo::ui::views {

class NewNumberView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the sign-in screen")
  Q_PROPERTY(QString number READ number CONSTANT)
  Q_PROPERTY(bool test READ test CONSTANT)

 public:
  NewNumberView(Account account, std::function<void()> saved,
                std::function<void(const std::string&)> copy, QObject* parent);
  QString number() const;
  bool test() const { return account_.test; }
  Q_INVOKABLE void copy();
  /// "I saved it": closes the dialog and signs in.
  Q_INVOKABLE void saved();

 signals:
  void done();

 private:
  Account account_;
  std::function<void()> saved_;
  std::function<void(const std::string&)> copy_;
};

class SignInView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  // The form as shown: the number field's text, the help, the error, the buttons.
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool helpOpen READ helpOpen NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool serviceNeeded READ serviceNeeded NOTIFY changed)
  Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY changed)
  Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)
  Q_PROPERTY(bool setUpEnabled READ setUpEnabled NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
  /// The intro's length and that of the run to its end after a skip, in milliseconds.
  Q_PROPERTY(int introDuration READ introDuration CONSTANT)
  Q_PROPERTY(int skipDuration READ skipDuration CONSTANT)

 public:
  SignInView(const HomeData& data, AccountClient& accounts, bool intro,
             std::function<void(const Account&)> signedIn,
             std::function<void(const std::string&)> copy, QObject* parent = nullptr);

  QString text() const;
  bool busy() const;
  bool helpOpen() const;
  QString error() const;
  bool serviceNeeded() const;
  bool signInEnabled() const;
  bool createEnabled() const;
  bool setUpEnabled() const;
  bool playing() const { return playing_; }
  static int introDuration() { return intro::kDurationMs; }
  static int skipDuration() { return intro::kSkipMs; }

  /// An edit of the number field; answers the grouped text the field shows instead.
  Q_INVOKABLE QString edit(const QString& text);
  Q_INVOKABLE void selectionChanged();
  Q_INVOKABLE void toggleHelp();
  Q_INVOKABLE void enter();
  Q_INVOKABLE void submit();
  Q_INVOKABLE void create();
  Q_INVOKABLE void setUpService();
  /// The intro ended (or reduced motion asked for none).
  Q_INVOKABLE void finishIntro();

  // The intro's timing for a controller value t.
  Q_INVOKABLE double letter(int i, double t) const { return intro::letter(i, t); }
  Q_INVOKABLE double wordmark(double t) const { return intro::wordmark(t); }
  Q_INVOKABLE double formItem(int k, double t) const { return intro::formItem(k, t); }
  Q_INVOKABLE bool skips(bool running, double t) const { return intro::skips(running, t); }

 signals:
  void changed();
  void playingChanged();
  void newNumber(QObject* dialog);

 private:
  SignInBody body_;
  bool playing_;
};

}  // namespace vexo::ui::views
