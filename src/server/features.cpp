/*
 * Supplies the fixed status that stands in for a missing OBS link.
 */
#include "server/features.h"

namespace quarro::server {

OBSStatus unavailableOBS() { return OBSStatus{"unavailable", "Chưa kết nối OBS.", "", false, 0}; }

}  // namespace quarro::server
