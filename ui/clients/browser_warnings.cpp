/*
 * Chains the two services through callbacks, each step starting in the answer to the one before.
 * Turning on sets the daemon first, because its reply names the certificate to trust; turning off
 * removes the trust first. The references are used inside those later answers, so they must stay
 * valid until done is called.
 */
#include "ui/clients/browser_warnings.h"

namespace vexo::ui {

namespace {

void turnOn(DaemonClient& daemon, ServiceManager& services, Done<TunnelView> done) {
  daemon.setBrowserWarnings(true, [&daemon, &services, done](Outcome<TunnelView> view) {
    if (!view) return done(std::move(view));
    if (!view->warningCertificate) {
      return done(Err(UiError::daemonRefused("VEXO could not make the certificate")));
    }
    // Kept for the final answer, so success returns this view without asking the daemon again.
    TunnelView on = std::move(view).value();
    const std::string path = *on.warningCertificate;
    services.trustCertificate(path, [&daemon, done, on](Outcome<bool> trusted) {
      // There are two ways to fail: an error, or a successful answer of false when the user
      // declined.
      if (trusted && *trusted) return done(on);
      // Never leave the setting on without a trusted certificate.
      UiError why =
          trusted ? UiError::daemonRefused("the certificate was not trusted, so nothing changed")
                  : std::move(trusted).error();
      // This call's own answer is dropped; the caller gets the reason the trust failed.
      daemon.setBrowserWarnings(false, [done, why](Outcome<TunnelView>) { done(Err(why)); });
    });
  });
}

}  // namespace

void setBrowserWarnings(DaemonClient& daemon, ServiceManager& services, bool on,
                        const std::optional<TunnelView>& current, Done<TunnelView> done) {
  if (on) return turnOn(daemon, services, std::move(done));
  if (current && current->warningCertificate) {
    services.untrustCertificate(*current->warningCertificate,
                                [&daemon, done](Outcome<void> removed) {
                                  // Stops with the daemon's setting untouched, so it is not turned
                                  // off while the certificate is still trusted.
                                  if (!removed) return done(Err(std::move(removed).error()));
                                  daemon.setBrowserWarnings(false, done);
                                });
    return;
  }
  daemon.setBrowserWarnings(false, std::move(done));
}

}  // namespace vexo::ui
