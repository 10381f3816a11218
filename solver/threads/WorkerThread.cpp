#include "WorkerThread.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>
#endif

namespace qel {

#if defined(__linux__)

namespace {

// The stacks of finished workers, for the next ones. Each is one mapping of
// a guard page below workerStackBytes; the pool keeps at most keptStacks
// (more workers than that at once only happen when many calls run at the
// same time) and unmaps them all when the library is unloaded, when no
// worker of ours can still be running.
class StackPool {
public:
    ~StackPool()
    {
        for (void* stack : free_)
            unmap(stack);
    }

    // A stack's lowest usable byte; throws std::system_error when the
    // system has no memory to map.
    void* acquire()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                void* const stack = free_.back();
                free_.pop_back();
                return stack;
            }
        }
        std::size_t const guard = guardBytes();
        void* const mapping = mmap(nullptr, guard + workerStackBytes, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(), "mmap");
        // An overflow of the stack faults on the guard page instead of
        // writing over whatever lies below.
        if (mprotect(mapping, guard, PROT_NONE) != 0) {
            int const failure = errno;
            munmap(mapping, guard + workerStackBytes);
            throw std::system_error(failure, std::generic_category(), "mprotect");
        }
        return static_cast<char*>(mapping) + guard;
    }

    // Takes back a stack no thread runs on any longer.
    void release(void* stack) noexcept
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (free_.size() < keptStacks) {
                try {
                    free_.push_back(stack);
                    return;
                } catch (std::bad_alloc const&) {
                }
            }
        }
        unmap(stack);
    }

private:
    static constexpr std::size_t keptStacks = 64;

    static std::size_t guardBytes()
    {
        long const page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : 4096;
    }

    static void unmap(void* stack) noexcept
    {
        std::size_t const guard = guardBytes();
        munmap(static_cast<char*>(stack) - guard, guard + workerStackBytes);
    }

    std::mutex mutex_;
    std::vector<void*> free_;
};

StackPool& stackPool()
{
    static StackPool pool;
    return pool;
}

} // namespace

namespace {

#if defined(__GLIBC__)
// Linux queues a new thread on the processor of the thread that starts it,
// and a starting thread goes on working: the new one waited there for
// hundreds of microseconds to milliseconds, until the scheduler moved it.
// Started on any other processor the starting thread may use, it runs at
// once; it takes back the whole set when it begins. False where there is
// no other processor, or the set cannot be read.
bool awayFromHere(pthread_attr_t& attributes, cpu_set_t& allowed)
{
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int const here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return false;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(here, &elsewhere);
    return pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
}
#endif

} // namespace

WorkerThread::WorkerThread(Body body, void* argument) : body_(body), argument_(argument)
{
    StackPool& pool = stackPool();
    void* const stack = pool.acquire();
    int failure = 0;
    // Where the thread cannot start away from here, it starts anywhere.
    for (bool away : {true, false}) {
        pthread_attr_t attributes;
        failure = pthread_attr_init(&attributes);
        if (failure != 0)
            break;
        failure = pthread_attr_setstack(&attributes, stack, workerStackBytes);
        bool narrowed = false;
#if defined(__GLIBC__)
        narrowed = away && failure == 0 && awayFromHere(attributes, allowed_);
        narrowed_ = narrowed;
#else
        static_cast<void>(away);
#endif
        if (failure == 0)
            failure = pthread_create(&handle_, &attributes, &WorkerThread::run, this);
        pthread_attr_destroy(&attributes);
        if (failure == 0 || !narrowed)
            break;
    }
    if (failure != 0) {
        pool.release(stack);
        throw std::system_error(failure, std::generic_category(), "pthread_create");
    }
    stack_ = stack;
    joinable_ = true;
}

void* WorkerThread::run(void* self)
{
    WorkerThread const& thread = *static_cast<WorkerThread*>(self);
#if defined(__GLIBC__)
    if (thread.narrowed_)
        sched_setaffinity(0, sizeof thread.allowed_, &thread.allowed_);
#endif
    thread.body_(thread.argument_);
    return nullptr;
}

WorkerThread::~WorkerThread()
{
    join();
}

void WorkerThread::prepareStacks()
{
    stackPool();
}

void WorkerThread::join()
{
    if (!joinable_)
        return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
    stackPool().release(stack_); // the thread has ended: nothing runs on it
    stack_ = nullptr;
}

#else

WorkerThread::WorkerThread(Body body, void* argument) : thread_(body, argument) {}

WorkerThread::~WorkerThread()
{
    join();
}

void WorkerThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void WorkerThread::prepareStacks() {}

#endif

} // namespace qel
