// The computed channels the user asks for: delta time, distance, vehicle
// dynamics and GPS accelerations.
#include "app/app.h"

namespace vorn {

void App::add_delta_time_channels(bool) { not_available(); }
void App::add_distance_channel() { not_available(); }
void App::add_vehicle_dynamics_channels() { not_available(); }
void App::add_gps_acceleration_channels() { not_available(); }

} // namespace vorn
