// Easing curves for animated values. Pure functions; any thread.
#pragma once

// 0.5 - 0.5 cos(pi t) in single precision: 0 -> 0, 0.5 -> 0.5, 1 -> 1, with
// zero slope at both ends.
float EaseCosine(float t);
