#include "history/HistoryWriter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <new>


THistoryWriter::THistoryWriter(THistoryOptions options) : FOptions(std::move(options)) {}

THistoryWriter::~THistoryWriter() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
}

void THistoryWriter::Post(THistoryEntry entry, std::shared_ptr<const ByteString> body, ByteString password,
                          TDone done, uint64_t zlibCopyOf) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Started by the first entry: a window that sends nothing has no
        // thread for it.
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        FJobs.push_back({std::move(entry), std::move(body), std::move(password), std::move(done), zlibCopyOf});
    }
    FChanged.notify_all();
}

bool THistoryWriter::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FJobs.empty() && !FBusy; });
}

void THistoryWriter::Run() {
    // Background work: the window's own threads come first on a busy machine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    // Opened here, so even opening the file never holds up its caller.
    std::unique_ptr<THistoryStore> store;
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FChanged.wait(lock, [&] { return FStop || !FJobs.empty(); });
            if (FJobs.empty()) return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
            FBusy = true;
        }
        TMessage error;
        int64_t id = 0;
        std::vector<TMessage> notices;
        try {
            if (!store) store = std::make_unique<THistoryStore>(FOptions);
            id = store->Record(job.Entry, job.Password, &error, job.Body.get(), job.ZlibCopyOf);
            notices = store->TakeNotices();
        } catch (const std::bad_alloc&) {
            // Not on this thread's way out: the Send goes on, this entry is not kept.
            error = TMessage(kHistoryNotRecorded, {kHistoryOutOfMemory});
        } catch (const std::exception& e) {
            const auto* own = dynamic_cast<const Exception*>(&e);
            error = TMessage(kHistoryNotRecorded, {own ? own->Words() : TMessage::Verbatim(e.what())});
        }
        job.Body.reset();
        if (job.Done) job.Done(id, error, notices);
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FBusy = false;
        }
        FChanged.notify_all();
    }
}
