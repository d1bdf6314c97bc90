#include "platform/windows/strategies.h"

namespace morvane {

namespace {

template <class Strategy> struct Row {
    Strategy strategy;
    bool (*fits)(const DesktopOffers&);
};

// Full screen where the window manager can make that cover every monitor; otherwise an ordinary
// window over the whole desktop, which such window managers leave where it is, rather than full
// screen on one monitor, showing the others' pixels there.
constexpr Row<OverlayCover> CoverTable[] = {
    {OverlayCover::FullScreen, [](const DesktopOffers& d) { return d.monitors < 2; }},
    {OverlayCover::GlobalFullScreen, [](const DesktopOffers& d) { return d.globalFullScreen; }},
    {OverlayCover::FullScreenOverMonitors,
     [](const DesktopOffers& d) { return d.fullScreenOverMonitors; }},
    {OverlayCover::PlainWindow, [](const DesktopOffers&) { return true; }},
};

constexpr Row<ToolbarAbove> ToolbarTable[] = {
    {ToolbarAbove::RaisingItself, [](const DesktopOffers& d) { return !d.windowManager; }},
    {ToolbarAbove::LevelAboveFullScreen,
     [](const DesktopOffers& d) { return d.levelAboveFullScreen; }},
    {ToolbarAbove::Transient, [](const DesktopOffers&) { return true; }},
};

template <class Strategy, std::size_t N>
Strategy firstFitting(const Row<Strategy> (&table)[N], const DesktopOffers& offers) {
    for (const Row<Strategy>& row : table)
        if (row.fits(offers))
            return row.strategy;
    return table[N - 1].strategy;
}

} // namespace

PlacementStrategies chooseStrategies(const DesktopOffers& offers) {
    return {offers.windowManager, offers.compositor, firstFitting(CoverTable, offers),
            firstFitting(ToolbarTable, offers)};
}

} // namespace morvane
