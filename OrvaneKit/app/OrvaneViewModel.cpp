#include "app/OrvaneViewModel.h"

#include "catalog/ShootCatalog.h"
#include "ingest/IngestPipeline.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

namespace orvane::app {

const std::array<PersistedSetting, 4> persistedSettings{{
    {Field::dailyFormat, "DailyCodec", false, false, IngestPipeline::kNoDailyFormat},
    {Field::burnTimecode, "DailyTimecode", true, false, {}},
    {Field::autoPrepare, "ProductionAutoPrepare", true, false, {}},
    {Field::keepAwake, "KeepAwake", true, true, {}},
}};

namespace {

const PersistedSetting& settingFor(Field field) {
    return *std::find_if(persistedSettings.begin(), persistedSettings.end(),
                         [field](const PersistedSetting& s) { return s.field == field; });
}

bool readBoolean(const SettingsStore& settings, const PersistedSetting& setting) {
    return settings.boolValue(setting.key).value_or(setting.booleanDefault);
}

}  // namespace

std::string shootNameForToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return std::string("Shoot_") + date;
}

std::string chooseTranscriptLocale(const std::vector<std::string>& locales) {
    for (const auto& locale : locales) {
        std::string dashed = locale;
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        if (dashed == "en-US") return locale;
    }
    return locales.empty() ? "en-US" : locales.front();
}

OrvaneViewModel::OrvaneViewModel(Environment environment)
    : environment_(std::move(environment)), work_(environment_.ui), alive_(this),
      session_(ShootSession::untitled()) {
    SettingsStore& settings = environment_.settings;
    const auto& daily = settingFor(Field::dailyFormat);
    dailyFormat_ = settings.stringValue(daily.key).value_or(std::string(daily.textDefault));
    burnTimecode_ = readBoolean(settings, settingFor(Field::burnTimecode));
    autoPrepare_ = readBoolean(settings, settingFor(Field::autoPrepare));
    shootName_ = shootNameForToday();

    if (environment_.speech) {
        speechLocales_ = environment_.speech->onDeviceLocales();
        std::sort(speechLocales_.begin(), speechLocales_.end());
        speechAuthStatus_ = environment_.speech->status();
    }
    if (const auto board = settings.stringValue("ProductionBoardID")) boardID_ = Uuid::parse(*board);
    keepAwake_ = readBoolean(settings, settingFor(Field::keepAwake));

    presets_ = ShootPreset::load(settings);
    // Judged on the drives the runs use, as the finish it may complete would judge them.
    auto interrupted = OffloadJob::survey(environment_.interruptedOffloadsFolder(), environment_.engines.drives.roots);
    interruptedJobs_ = std::move(interrupted.jobs);
    damagedJobs_ = std::move(interrupted.damaged);
    transcriptLocale_ = chooseTranscriptLocale(speechLocales_);
    // A finish completed by this listing may have found a roll lacking since its shoot was saved,
    // or found whole again one whose verdict an earlier listing withdrew.
    rewordClearedRolls(interrupted.cleared);
    withdrawLackingRolls(damagedJobs_);
    refreshCatalog();
    // Saves the catalog lost to damage at this open are said once, beside anything the first listing found.
    if (const auto& lost = environment_.catalog.lostSavesNotice())
        setErrorMessage(errorMessage_ ? *errorMessage_ + "\n" + *lost : *lost);
}

OrvaneViewModel::~OrvaneViewModel() {
    // Every job is asked to stop, then waited for: none outlives what it reports to.
    cancelToken_->set();
    if (activeTask_) activeTask_->cancel();
    if (searchTask_) searchTask_->cancel();
    work_.stop();
}

int OrvaneViewModel::observe(std::function<void(Field)> observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void OrvaneViewModel::unobserve(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void OrvaneViewModel::showNotice(std::string text) {
    // The mark first: observers of the banner find both set.
    setStatusNotice(text);
    setStatusBanner(std::move(text));
}

void OrvaneViewModel::notify(Field field) {
    const auto observers = observers_;  // an observer may unobserve while being told
    for (const auto& [token, observer] : observers) observer(field);
    // The destination slots follow what their state depends on.
    if (field == Field::primaryDestinationURL || field == Field::backupDestinationURL || field == Field::interruptedJobs ||
        (field == Field::isRunningPipeline && !isRunningPipeline_))
        judgeDestinations();
    // The offload page shown again: what it lists may have been cleared meanwhile.
    if (field == Field::activeTab && activeTab_ == WorkspaceTab::offload) listInterruptedJobsAgain();
}

void OrvaneViewModel::setSession(ShootSession value) {
    // A trim drag still open belongs to the shoot being replaced: it becomes its step and save first.
    if (trimStart_ && value.id != session_.id) endTrimDrag();
    const Uuid previous = session_.id;
    if (!FieldValue::same(value, session_)) sessionRevision_ = ++lastRevision_;
    store(Field::session, session_, std::move(value));
    if (session_.id != previous) stopReview();
}

void OrvaneViewModel::modifySession(const std::function<void(ShootSession&)>& change) {
    ShootSession copy = session_;
    change(copy);
    setSession(std::move(copy));
}

void OrvaneViewModel::stopReview() {
    if (reviewServer_) reviewServer_->stop();
    setReviewServer(nullptr);
    setReviewURL(std::nullopt);
}

bool OrvaneViewModel::writeSetting(Field field, const SettingsStore::Value& value) {
    try {
        environment_.settings.setValue(settingFor(field).key, value);
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return false;
    }
}

void OrvaneViewModel::setDailyFormat(std::string value) {
    if (writeSetting(Field::dailyFormat, SettingsStore::Value(value))) store(Field::dailyFormat, dailyFormat_, std::move(value));
}

void OrvaneViewModel::setBurnTimecode(bool value) {
    if (writeSetting(Field::burnTimecode, SettingsStore::Value(value))) store(Field::burnTimecode, burnTimecode_, value);
}

void OrvaneViewModel::setAutoPrepare(bool value) {
    if (writeSetting(Field::autoPrepare, SettingsStore::Value(value))) store(Field::autoPrepare, autoPrepare_, value);
}

void OrvaneViewModel::setKeepAwake(bool value) {
    if (writeSetting(Field::keepAwake, SettingsStore::Value(value))) store(Field::keepAwake, keepAwake_, value);
}

void OrvaneViewModel::refreshCatalog() {
    ShootCatalog::ClipSearch search;
    search.query = catalogQuery_;
    search.binFilter = catalogBinFilter_;
    search.bestTakesOnly = catalogBestOnly_;
    search.limit = catalogHitLimit;
    // A catalog found damaged says so, naming the file; the lists are not replaced with shorter ones.
    try {
        auto hits = environment_.catalog.searchClips(search);
        // Listed after the search, so that a shoot the search found damaged is listed as such.
        setCatalogShoots(environment_.catalog.listShoots());
        setCatalogHits(std::move(hits));
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
}

void OrvaneViewModel::startBackground(
    std::function<void(std::function<void(std::function<void(OrvaneViewModel&)>)>)> job) {
    const auto alive = alive_.watch();
    work_.start([job = std::move(job), alive, post = work_.poster()] {
        job([alive, post](std::function<void(OrvaneViewModel&)> continuation) {
            post([alive, continuation = std::move(continuation)] {
                if (auto* const model = alive.get()) continuation(*model);
            });
        });
    });
}

}  // namespace orvane::app
