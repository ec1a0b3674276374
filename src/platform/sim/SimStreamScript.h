#pragma once

#include "platform/PlatformError.h"

#include <mutex>

/// The failures and holds that tests script for every stream of a simulated capture service.
class SimStreamScript {
  public:
    /// Makes adding an output fail with this error (none: succeed).
    void setAddOutputError(MaybeError error);
    /// The scripted add-output error.
    MaybeError addOutputError() const;
    /// Makes starting fail with this error (none: start normally).
    void setStartError(MaybeError error);
    /// The scripted start error.
    MaybeError startError() const;
    /// Makes configuration updates fail with this error (none: succeed).
    void setUpdateError(MaybeError error);
    /// The scripted update error.
    MaybeError updateError() const;
    /// Holds configuration update completions until released (true) or answers them (false).
    void setHoldUpdates(bool hold);
    /// True while updates are held.
    bool holdUpdates() const;
    /// Makes setting a presentation fail with this error (none: succeed where offered).
    void setPresentationError(MaybeError error);
    /// The scripted presentation error.
    MaybeError presentationError() const;
    /// Makes running streams deliver only idle samples, as a capture that yields no pictures.
    void setStalled(bool stalled);
    /// True while streams are stalled.
    bool stalled() const;
    /// Makes streams say that they send frames only on a change (see CaptureStream).
    void setSendsOnlyChanges(bool only);
    /// True when streams say so.
    bool sendsOnlyChanges() const;

  private:
    mutable std::mutex _lock;
    MaybeError _addOutput;
    MaybeError _start;
    MaybeError _update;
    MaybeError _presentation;
    bool _hold = false;
    bool _stalled = false;
    bool _sendsOnlyChanges = false;
};
