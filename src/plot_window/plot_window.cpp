// Plot windows: the curve windows of the workbench.
#include "plot_window/plot_window.h"

namespace vorn {

PlotCurve PlotCurve::for_channel(std::size_t channel_index, Rgba color) {
    PlotCurve c;
    c.channel_index = channel_index;
    c.color = color;
    return c;
}

PlotWindow PlotWindow::make(std::uint64_t id, std::string title, std::vector<PlotCurve> curves, YLayout y_layout) {
    PlotWindow w;
    w.id = id;
    w.number = id;
    w.title = std::move(title);
    w.curves = std::move(curves);
    w.y_layout = std::move(y_layout);
    return w;
}

} // namespace vorn
