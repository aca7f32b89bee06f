// unwind_release.h - what a call holds on the module's heap is released when a Windows SEH
// unwind passes through the call.
//
// A host may leave a load or a save from one of its callbacks by an SEH exception that it raises
// and catches itself, outside the call (__try/__except around fltLoad). The unwind that the host's
// handler starts skips the module's C++ destructors, so the call's guards never run. On 32-bit
// Windows every entry point that holds module heap blocks therefore puts a frame of its own into
// the thread's SEH handler chain (the list of exception-registration records at fs:[0]) for the
// time of the call. Its handler does nothing while an exception is dispatched, and when the
// unwind passes the frame (EXCEPTION_UNWINDING, or EXCEPTION_EXIT_UNWIND) it releases what the
// call holds, through the session's release(). So the release happens exactly for the calls that
// an unwind leaves, whatever thread, fiber or nesting depth they stand on; nothing is guessed.
// A call left by longjmp, or one waiting on a fiber that the host deletes, passes no unwind and
// keeps its blocks.
#pragma once

namespace xpm {

#if defined(_WIN32) && defined(__i386__)

// The frame itself: calls release(holder) when an unwind passes it. Registered for the lifetime
// of the object, which must be a local of the entry point, declared after the session that it
// releases.
class UnwindReleaseFrame {
public:
    using Release = void (*)(void* holder) noexcept;
    UnwindReleaseFrame(Release release, void* holder) noexcept;
    ~UnwindReleaseFrame();
    UnwindReleaseFrame(const UnwindReleaseFrame&) = delete;
    UnwindReleaseFrame& operator=(const UnwindReleaseFrame&) = delete;

    // An exception-registration record as the system links it (next, handler), with what the
    // handler needs behind it: the handler is given the record's address.
    struct Registration {
        Registration* next;
        void* handler;
        Release release;
        void* holder;
    };

private:
    Registration registration_;
};

#else

// Elsewhere no unwind skips the module's destructors but a longjmp's, which no frame can see.
class UnwindReleaseFrame {
public:
    using Release = void (*)(void* holder) noexcept;
    UnwindReleaseFrame(Release, void*) noexcept {}
};

#endif

// The frame for a session with a release() member.
template <typename Session>
class ReleaseOnUnwind {
public:
    explicit ReleaseOnUnwind(Session& session) noexcept
        : frame_([](void* held) noexcept { static_cast<Session*>(held)->release(); }, &session) {}

private:
    UnwindReleaseFrame frame_;
};

}  // namespace xpm
