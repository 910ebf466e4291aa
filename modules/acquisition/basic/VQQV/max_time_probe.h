#pragma once
// The longest integration time a detector accepts, found by trying times
// upwards: the stored limit is kept while it is accepted and the next step
// above it is not; otherwise times are tried from 10 in steps of 1 up to
// 100, then on in steps of 10 up to 1 000, of 100 up to 10 000 and of 1 000
// below 100 000 (101, 111, ... 1 001, 1 101, ... 99 001), a time counting as
// refused when it reads back a step or more away; the last accepted before
// the first refused one is the limit (100 000 when none is refused, or when
// the first, 10, is).

namespace vqqv {

// accepted(value, tolerance): writes the time and answers whether the
// detector reads back a time less than tolerance away from it.
template <typename Accepted>
double ProbeMaxTime(Accepted&& accepted, double stored) {
    double step = 1;
    if (0.1 * stored >= 1) {
        step = 10;
        while (step <= 0.1 * stored) step *= 10;
    }
    if (stored > 0 && accepted(stored, 0.1)) {
        if (stored >= 100000) return stored;
        if (!accepted(stored + step, 0.1)) return stored;
    }
    double result = 100000;
    for (double x = 10, s = 1; x < 100000; s *= 10) {
        for (; x <= 100 * s && x < 100000; x += s) {
            if (!accepted(x, s)) {
                if (x > 10) result = x - s;
                return result;
            }
        }
    }
    return result;
}

}  // namespace vqqv
