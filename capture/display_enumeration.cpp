#include "display_enumeration.h"

namespace marivane {

KindOr<std::vector<std::unique_ptr<CaptureDisplay>>> enumerate_displays(CapturePlatform& platform) {
    auto factory = platform.create_factory();
    if (!factory.ok()) return factory.kind();

    std::vector<std::unique_ptr<CaptureDisplay>> displays;
    displays.reserve(4);
    unsigned adapter_index = 0;
    unsigned output_index = 0;
    std::unique_ptr<DisplayAdapter> adapter = factory.value()->adapter(adapter_index);

    // One read: the adapter's next output, or null with the adapter dropped when it has no more.
    auto read = [&]() -> std::unique_ptr<CaptureDisplay> {
        auto display = adapter->output(output_index++);
        if (!display) adapter.reset();
        return display;
    };

    while (adapter) {
        if (auto display = read()) {
            displays.push_back(std::move(display));
            continue;
        }
        output_index = 0;
        adapter = factory.value()->adapter(++adapter_index);
        if (!adapter) break;
        auto display = read();
        if (!display) break;
        displays.push_back(std::move(display));
    }
    return displays;
}

}  // namespace marivane
