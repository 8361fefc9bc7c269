// Whether a played-back run ranks, and where.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/answers.h"
#include "board/board.h"
#include "port/daily_seed.h"

using nlohmann::json;

bool PaceChecked(int64_t realMs, int64_t spanMs) {
    const int64_t late = realMs - spanMs;
    return late >= kPaceEarlyMs &&
           late <= static_cast<int64_t>(static_cast<double>(spanMs) * kPaceSlowShare) + kPaceLateMs;
}

BoardAnswer Board::Decide(const BoardJob& job, const Verdict& v) {
    auto error = [](int status, const std::string& words) {
        return BoardAnswer{status, json{{"error", words}}.dump()};
    };
    switch (v.kind) {
        case Verdict::Kind::Broken:
            std::fprintf(stderr, "plimbo-board: verifier: %s\n", v.words.c_str());
            return error(500, "the board could not play the recording back: " + v.words);
        case Verdict::Kind::Refused:
            return error(400, v.words);
        case Verdict::Kind::Diverged:
        case Verdict::Kind::Failed:
            return error(422, v.words);
        case Verdict::Kind::Verified:
            break;
    }
    if (!options_.acceptedVersion.empty() && v.version != options_.acceptedVersion)
        return error(422, "recorded by plimbo " + v.version + "; this board ranks plimbo " +
                              options_.acceptedVersion);
    if (!v.entered || !IsMode(v.mode))
        return error(422, "verified, but no game of the recording entered a high-score table");
    BoardRun run;
    run.id = RandomId(8);
    run.hash = job.hash;
    run.mode = v.mode;
    run.score = v.score;
    run.name = v.name;
    run.acceptedMs = Now();
    run.version = v.version;
    run.seed = v.seed;
    run.spanMs = v.spanMs;
    // The day is the seed's, never what the file says of its date: today's
    // or, for a game that ended after midnight, yesterday's.
    for (const int64_t back : {int64_t{0}, int64_t{86400000}}) {
        const std::string day = UtcDay(job.receivedMs - back);
        if (DailySeed(day) == v.seed) {
            run.day = day;
            break;
        }
    }
    run.pace = "unchecked";
    if (!job.session.empty()) {
        const auto s = store_.FindSession(job.session);
        if (s && !s->used && job.receivedMs <= s->expiresMs &&
            PaceChecked(job.receivedMs - s->createdMs, v.spanMs))
            run.pace = "checked";
    }
    const BoardRun stored = store_.AddRun(run, job.recording, job.session);
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        tables_.clear();
    }
    json body = RunJson(stored, store_.RankOf(stored, false));
    if (stored.day)
        body["day_rank"] = store_.RankOf(stored, true);
    return {stored.id == run.id ? 201 : 200, body.dump()};
}
