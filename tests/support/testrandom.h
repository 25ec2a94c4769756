// The decoder tests' random generator: a 64-bit linear congruential
// generator, so that every seed gives the same data on every machine and in
// both builds.
#ifndef KESTAL_TESTRANDOM_H
#define KESTAL_TESTRANDOM_H

struct Lcg {
    unsigned long long state;
    // The next number below n.
    unsigned Next(unsigned n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (unsigned)((state >> 33) % n);
    }
};

#endif
