// Which of a seat's pointer events are the user's: the compositor places the
// pointer on a surface as it maps (an enter, and a motion to that place,
// around the first frame), and a compositor that does not place it enters
// the surface only at the user's first move or click, sending no motion or
// button for that event. No compositor: the seats' listeners' ends, at given
// times.
#include <gtest/gtest.h>

#include <vector>

#include "host/wayland/WaylandSeats.h"

namespace {

TEST(WaylandSeats, TellsTheUsersPointerFromTheCompositorsPlacing) {
    struct Event {
        enum { shown, enter, motion } kind;
        double at;  // monotonic seconds
        int x = 0, y = 0;
        bool input;  // what takeInput says after it
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"placed_as_it_maps_then_still", {{Event::enter, 10.0, 5, 5, false}, {Event::motion, 10.0, 5, 5, false},
                                          {Event::shown, 10.1, 0, 0, false}, {Event::motion, 10.5, 5, 5, false}}},
        {"placed_then_moved", {{Event::shown, 10.0, 0, 0, false}, {Event::enter, 10.1, 5, 5, false},
                               {Event::motion, 10.2, 6, 5, true}}},
        {"placed_at_the_first_frame_motion_there_later",
         {{Event::shown, 10.0, 0, 0, false}, {Event::enter, 10.1, 5, 5, false}, {Event::motion, 11.5, 5, 5, true}}},
        {"entered_only_at_the_users_first_move",
         {{Event::shown, 10.0, 0, 0, false}, {Event::enter, 13.0, 110, 110, true}}},
        {"entered_only_at_the_users_first_click_where_it_stood",
         {{Event::shown, 10.0, 0, 0, false}, {Event::enter, 13.0, 100, 100, true}}},
        {"a_surface_shown_later_under_the_pointer",
         {{Event::shown, 10.0, 0, 0, false}, {Event::shown, 20.0, 0, 0, false}, {Event::enter, 20.1, 7, 7, false},
          {Event::motion, 20.2, 7, 7, false}, {Event::motion, 21.5, 7, 7, true}}},
        {"an_enter_before_any_surface_showed", {{Event::enter, 5.0, 1, 1, false}, {Event::motion, 5.5, 1, 1, false}}},
        {"a_motion_elsewhere_before_any_surface_showed",
         {{Event::enter, 5.0, 1, 1, false}, {Event::motion, 5.5, 2, 1, true}}},
    };
    for (const Case& c : cases) {
        WaylandSeats seats;
        WaylandSeat seat;
        seat.seats = &seats;
        int step = 0;
        for (const Event& e : c.events) {
            const wl_fixed_t x = wl_fixed_from_int(e.x), y = wl_fixed_from_int(e.y);
            switch (e.kind) {
                case Event::shown: seats.surfaceShown(e.at); break;
                case Event::enter: seats.entered(seat, x, y, e.at); break;
                case Event::motion: seats.moved(seat, x, y, e.at); break;
            }
            EXPECT_EQ(e.input, seats.takeInput()) << c.name << ", event " << step;
            ++step;
        }
    }
}

}  // namespace
