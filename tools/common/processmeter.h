#pragma once

// How much CPU and memory this process uses, for the tests and the driver.

#include <QFile>
#include <ctime>
#include <unistd.h>

// CPU time of this process, to tell an idle wait from a spinning one.
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of another process so far, from the scheduler's own clock.
inline double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// AddressSanitizer holds freed memory back in quarantine, so resident memory
// says nothing about leaks or growth in such a build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryIsMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryIsMeasured = false;
#else
constexpr bool memoryIsMeasured = true;
#endif
#else
constexpr bool memoryIsMeasured = true;
#endif

// Resident memory of this process.
inline double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}
