// The refusal of a sheet: it shakes sideways, three times 5% of its width
// to each side and back to where it was, in 0.5 s, and stays open.
//
//   m_Shake = UX::shakeSheet(*sheetContentView, m_Shake);   // replaces a running shake
//
// The view moves on the one animation clock (UXAnimation), so tests drive
// it with the test clock. Main thread.
#pragma once

#include <memory>

class UXAnimation;
class UXView;

namespace UX {

inline constexpr double kSheetShakeDuration = 0.5;

// The view's horizontal offset t seconds into a shake of a view of the width:
// 0, then −5%, +5% three times, then 0 again, along seven equal legs.
double sheetShakeOffset(double t, double width);
// Stops the running shake (the view goes back to its place) and starts one.
std::shared_ptr<UXAnimation> shakeSheet(UXView &view, const std::shared_ptr<UXAnimation> &running = nullptr);

} // namespace UX
