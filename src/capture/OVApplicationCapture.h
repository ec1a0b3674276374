#pragma once

#include "capture/OVApplicationTile.h"
#include "capture/OVCapture.h"
#include "platform/Workspace.h"

#include <map>
#include <optional>

/// The capture of an Application source: one tile per usable window of the application, each
/// with a window capture of its own, laid out in the grid that shows the most picture. The
/// windows are asked for once a second; a failed tile keeps its last picture and is tried again
/// after 1, 2 and 4 seconds, then only once its window comes back on screen. Main thread only.
class OVApplicationCapture : public OVCapture {
  public:
    /// Makes the capture of an Application source drawing its tiles into `canvas`.
    static std::shared_ptr<OVApplicationCapture> make(std::shared_ptr<OVSource> source,
                                                      std::shared_ptr<OVLayer> canvas);
    ~OVApplicationCapture() override;

    void start() override;
    void stop() override;
    bool isRunning() const override { return _active; }
    void layout() override;
    void setFps(long long fps) override;
    void setKeepsRendering(bool keep) override;

    /// The tiles by window number.
    const std::map<WindowID, std::shared_ptr<OVApplicationTile>>& tiles() const { return _tiles; }
    /// The tile order: ascending window number.
    const std::vector<WindowID>& order() const { return _order; }
    /// The status text last reported.
    QString message() const { return _message.value_or(QString()); }

  private:
    OVApplicationCapture(std::shared_ptr<OVSource> source, std::shared_ptr<OVLayer> canvas);
    void refreshProgramWindows();
    void windowsAnswered(unsigned long long epoch, std::optional<ShareableContent> content,
                         MaybeError error);
    void updateWindows(const std::vector<ShareableWindow>& windows);
    void startTile(const std::shared_ptr<OVApplicationTile>& tile, const ShareableWindow& window,
                   double scale);
    void tileFailed(const std::shared_ptr<OVApplicationTile>& tile, MaybeError error);
    void reportTileStatus();
    void status(const QString& text);
    bool ownerGone() const;
    void clearCanvas();

    std::shared_ptr<OVSource> _program;
    std::optional<WorkspaceApplication> _owner;
    std::optional<ProcessStartTime> _ownerStarted;  ///< tells a reused process number apart
    std::shared_ptr<OVLayer> _canvas;
    std::map<WindowID, std::shared_ptr<OVApplicationTile>> _tiles;
    std::vector<WindowID> _order;
    std::unique_ptr<RepeatingTimer> _catalogTimer;
    unsigned long long _epoch = 0;
    bool _active = false;
    bool _enumerating = false;
    std::optional<QString> _message;
};
