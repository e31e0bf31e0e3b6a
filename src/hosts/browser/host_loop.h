// The browser host's conversation: a reader thread takes the browser's
// messages off the input as they come, so that the end of input is noticed
// even while a call (a dialog, a card wait) runs; the calling thread serves
// them one at a time, in arrival order, never interleaved. The reader also
// acts at once on the extension's word that pages went away: the running
// call of such a page has its dialog cancelled, and its queued calls are
// not run.
#pragma once

#include <chrono>
#include <functional>

#include "hosts/browser/host_protocol.h"

namespace qvl::browser {

struct HostLoopOptions {
  int in_fd = 0;
  int out_fd = 1;
  // How the reader thread reaches the serving thread while a call runs: post
  // hands it work that the loop of a showing dialog runs (on Linux the GTK
  // dialogs' main context, on Windows the dialogs' message loop), and
  // run_pending runs what was posted, without waiting, between calls. Left
  // empty, the work waits in a queue of the loop's own until the call has
  // ended (prompts that show no dialog: the scripted user, none).
  std::function<void(std::function<void()>)> post;
  std::function<void()> run_pending;
  // Runs on the serving thread (through post) once the input has ended: it
  // should end whatever a running call waits on (close an open dialog as
  // cancelled) and keep later dialogs from showing.
  std::function<void()> input_ended;
  // Runs on the serving thread (through post) when the page whose call runs
  // has gone away (the extension said so): it should end that call's open
  // dialog as if the user had cancelled it, and keep the call's later
  // dialogs from showing.
  std::function<void()> cancel_call;
  // Runs on the serving thread after such a call has ended, unless the input
  // has ended too: later calls may show their dialogs again.
  std::function<void()> resume_dialogs;
  // Runs once, on the serving thread, after the last call: tidy up (the card
  // disconnected, the shared record left as it is).
  std::function<void()> tidy_up;
  // Runs just before the process leaves with _exit (a call still running
  // when the grace time is up, or the reply pipe broke), on whichever
  // thread leaves: give up what the kernel does not take back with the
  // process (the shared record).
  std::function<void()> before_exit;
  // How long a call may go on after the input ended before the process
  // leaves without it (the browser stops a host that lingers ~2 s later).
  std::chrono::milliseconds grace{1500};
};

// Serves until the input ends; returns the process's exit status. A call
// that is still running when the grace time after the end of input is up
// is left: the process exits at once with status 3.
int ServeBrowser(HostProtocol& protocol, const HostLoopOptions& options);

}  // namespace qvl::browser
