// Whether a played-back run ranks, and where.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "board/answers.h"
#include "board/board.h"

using nlohmann::json;

bool PaceChecked(int64_t realMs, int64_t spanMs) {
    const int64_t late = realMs - spanMs;
    return late >= kPaceEarlyMs &&
           late <= static_cast<int64_t>(static_cast<double>(spanMs) * kPaceSlowShare) + kPaceLateMs;
}

bool IsTypedName(const std::string& name) {
    if (name.size() > 8)
        return false;
    for (size_t k = 0; k < name.size(); ++k) {
        const char c = name[k];
        if (k == 0 ? (c < 'A' || c > 'Z') : (c < 'a' || c > 'z'))
            return false;
    }
    return true;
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
    if (!v.completed || !IsMode(v.mode))
        return error(422, "verified, but no game of the recording was completed");
    // A session proves the pace of the game it was recorded into, and only
    // when the run comes with it: someone else's session, or a recording
    // sent with a session asked for later, proves nothing.
    const bool sameSession = !job.session.empty() && (!v.hasSession || v.session == job.session);
    std::optional<BoardSession> session;
    if (sameSession) {
        session = store_.FindSession(job.session);
        if (session && (session->used || job.receivedMs > session->expiresMs))
            session.reset();
    }
    BoardRun run;
    run.id = RandomId(8);
    run.hash = job.hash;
    run.mode = v.mode;
    run.score = v.score;
    // A game that entered no table of the player's own had no name typed
    // for it: the board name sent beside it (checked when it came).
    run.name = v.entered ? v.name : job.name;
    run.acceptedMs = Now();
    run.version = v.version;
    run.seed = v.seed;
    run.spanMs = v.spanMs;
    run.fingerprint = v.fingerprint;
    // A day's run is one of that day's seed, which only the board gives.
    if (v.dailySeed) {
        daily_.FirstDay(run.acceptedMs);
        DailyClaim claim{*v.dailySeed, job.receivedMs, std::nullopt};
        if (session && v.hasSession)
            claim.sessionMs = session->createdMs;
        run.day = daily_.DayOf(claim);
    }
    run.pace = "unchecked";
    if (session &&
        PaceChecked(job.receivedMs - session->createdMs, v.hasSession ? v.sessionSpanMs : v.spanMs))
        run.pace = "checked";
    const BoardRun stored = store_.AddRun(run, job.recording, job.session);
    tables_.Clear();
    json body = RunJson(stored, store_.RankOf(stored, false));
    if (stored.day)
        body["day_rank"] = store_.RankOf(stored, true);
    return {stored.id == run.id ? 201 : 200, body.dump()};
}
