/*
 * Keeps the properties of a capture source so that several threads can use them: getters return
 * copies and setters replace values, both under the source's lock. Each call locks on its own, so
 * two getters in a row may see values from before and after a change. The desktop seed has a
 * separate lock and can be made on first read by one process-wide maker, from the source's display
 * and desktop.
 */
#include "core/OVSource.h"

#include "core/Localization.h"

namespace {

// The one seed maker of the process, installed at start like a loaded function table.
struct SeedMakerSlot {
    std::mutex lock;
    DesktopSeedMaker maker;
};

// A function-local static is built on first use, and the language guarantees that this happens
// once even when threads race.
SeedMakerSlot& SeedMaker() {
    static SeedMakerSlot slot;
    return slot;
}

}  // namespace

OVSourceKindResult ParseSourceKind(qint64 value) {
    // The range is checked on the integer before the cast, so an unknown stored number yields an
    // error text instead of an enum value without a name.
    if (value < static_cast<qint64>(OVSourceKind::Window) ||
        value > static_cast<qint64>(OVSourceKind::Application)) {
        return {std::nullopt, Format(T("Unknown source kind %ld."), {value})};
    }
    return {static_cast<OVSourceKind>(value), {}};
}

void OVSource::SetDesktopSeedMaker(DesktopSeedMaker maker) {
    SeedMakerSlot& slot = SeedMaker();
    std::lock_guard guard(slot.lock);
    slot.maker = std::move(maker);
}

OVSourceKind OVSource::kind() const {
    std::lock_guard guard(_lock);
    return _kind;
}

void OVSource::setKind(OVSourceKind kind) {
    std::lock_guard guard(_lock);
    _kind = kind;
}

QString OVSource::name() const {
    std::lock_guard guard(_lock);
    return _name;
}

void OVSource::setName(const QString& name) {
    std::lock_guard guard(_lock);
    _name = name;
}

std::optional<ShareableWindow> OVSource::window() const {
    std::lock_guard guard(_lock);
    return _window;
}

void OVSource::setWindow(std::optional<ShareableWindow> window) {
    std::lock_guard guard(_lock);
    _window = std::move(window);
}

std::optional<RunningApplication> OVSource::application() const {
    std::lock_guard guard(_lock);
    return _application;
}

void OVSource::setApplication(std::optional<RunningApplication> application) {
    std::lock_guard guard(_lock);
    _application = std::move(application);
}

std::optional<ShareableDisplay> OVSource::display() const {
    std::lock_guard guard(_lock);
    return _display;
}

void OVSource::setDisplay(std::optional<ShareableDisplay> display) {
    std::lock_guard guard(_lock);
    _display = std::move(display);
}

QRectF OVSource::crop() const {
    std::lock_guard guard(_lock);
    return _crop;
}

void OVSource::setCrop(const QRectF& crop) {
    std::lock_guard guard(_lock);
    _crop = crop;
}

QSizeF OVSource::size() const {
    std::lock_guard guard(_lock);
    return _size;
}

void OVSource::setSize(const QSizeF& size) {
    std::lock_guard guard(_lock);
    _size = size;
}

double OVSource::captureScale() const {
    std::lock_guard guard(_lock);
    return _captureScale;
}

void OVSource::setCaptureScale(double scale) {
    std::lock_guard guard(_lock);
    _captureScale = scale;
}

SpaceID OVSource::space() const {
    std::lock_guard guard(_lock);
    return _space;
}

void OVSource::setSpace(SpaceID space) {
    std::lock_guard guard(_lock);
    _space = space;
}

// Lock order is the seed lock first, then the maker slot's or the property lock. Code holding the
// property lock must not ask for the seed, or two threads could wait for each other.
std::optional<QVariantMap> OVSource::desktopSeed() const {
    // Held for the whole read, so two readers never make the seed twice at once.
    std::lock_guard seedGuard(_seedLock);
    // With loading on demand switched off, an absent seed is a final answer and the maker is not
    // asked.
    if (_desktopSeed || !_loadsDesktopSeedOnDemand) {
        return _desktopSeed;
    }
    // The maker is copied out so that the slot's lock is free while it runs; installing another
    // maker does not have to wait for a slow seed.
    DesktopSeedMaker maker;
    {
        SeedMakerSlot& slot = SeedMaker();
        std::lock_guard guard(slot.lock);
        maker = slot.maker;
    }
    if (!maker) {
        return std::nullopt;
    }
    const std::optional<ShareableDisplay> shown = display();
    // The maker runs under the seed lock, so it must not read this source's seed. A result of none
    // leaves the seed empty and the on-demand flag set, so the next read tries again; a made seed
    // is kept and returned from then on.
    _desktopSeed = maker(shown ? shown->displayID : 0, space());
    return _desktopSeed;
}

void OVSource::setDesktopSeed(std::optional<QVariantMap> seed) {
    std::lock_guard seedGuard(_seedLock);
    _desktopSeed = std::move(seed);
    // An explicit seed, even none, ends loading on demand; otherwise the next read after setting
    // none would make a new one.
    _loadsDesktopSeedOnDemand = false;
}

bool OVSource::loadsDesktopSeedOnDemand() const {
    std::lock_guard seedGuard(_seedLock);
    return _loadsDesktopSeedOnDemand;
}

void OVSource::setLoadsDesktopSeedOnDemand(bool onDemand) {
    std::lock_guard seedGuard(_seedLock);
    // Switching this on does not discard a stored seed: desktopSeed still returns that one and
    // asks the maker only when there is none.
    _loadsDesktopSeedOnDemand = onDemand;
}

QString OVSource::restoreToken() const {
    std::lock_guard guard(_lock);
    return _restoreToken;
}

void OVSource::setRestoreToken(const QString& token) {
    std::lock_guard guard(_lock);
    _restoreToken = token;
}

QString OVSource::grantIdentifier() const {
    std::lock_guard guard(_lock);
    return _grantIdentifier;
}

void OVSource::setGrantIdentifier(const QString& identifier) {
    std::lock_guard guard(_lock);
    _grantIdentifier = identifier;
}

bool OVIsGrantedWindow(const OVSource& source) {
    return source.kind() == OVSourceKind::Window && !source.grantIdentifier().isEmpty();
}
