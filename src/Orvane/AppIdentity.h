#pragma once
// The application's names, shared by its windows and controllers.
namespace orvane::app {

inline constexpr auto displayName = "Orvane";

} // namespace orvane::app
