/*
 * Destroys media through the virtual destructor, which is protected in Medium.
 */
#include "rtsp/medium.h"

void Medium::close(Medium* medium) { delete medium; }
