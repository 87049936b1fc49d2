// Deciding what a sync does: which file's entries are written, kept or taken out.
#include <tuple>

#include "sync.h"

namespace qorreg {

namespace {

// An identifier and type in one registry: no two entries of a registry may share them.
using Identity = std::tuple<std::string, std::string, std::string>;

// No identity when the id or the type is missing or is no GUID: such an entry clashes with no
// other by identity. Both are parsed and written again, so two spellings of one GUID compare
// equal.
std::optional<Identity> IdentityOf(const std::string& registry, const StoredEntry& entry) {
    if (!entry.HasText(kServiceObjectID) || !entry.HasText(kServiceObjectTypeID)) return std::nullopt;
    const auto id = ParseGuidArgument(entry.Value(kServiceObjectID).text);
    const auto type = ParseGuidArgument(entry.Value(kServiceObjectTypeID).text);
    if (!id || !type) return std::nullopt;
    return Identity{registry, GuidString(*id), GuidString(*type)};
}

// Dereferences both optionals unchecked: the entry must have the value at index, and it must parse
// as a GUID.
GUID IdOf(const ImportEntry& entry, EntryValue index) { return *ParseGuidArgument(*entry.values[index]); }

Identity IdentityOf(const std::string& registry, const ImportEntry& entry) {
    return {registry, GuidString(IdOf(entry, kServiceObjectID)), GuidString(IdOf(entry, kServiceObjectTypeID))};
}

std::string Described(const Identity& identity) {
    return "the " + TypeName(*ParseGuidArgument(std::get<2>(identity))) + " " + std::get<1>(identity);
}

// Whether the stored entry holds exactly the file's values.
bool Holds(const StoredEntry& stored, const ImportEntry& entry) {
    // Text is compared exactly, so the same GUID in other letter case counts as a different value,
    // as does a value present on one side only.
    for (int i = 0; i < kEntryValueCount; ++i) {
        const StoredValue& value = stored.values[i];
        if (value.state == ValueState::NotText) return false;
        if ((value.state == ValueState::Text) != entry.values[i].has_value()) return false;
        if (entry.values[i] && value.text != *entry.values[i]) return false;
    }
    return true;
}

// ":LINE: ", what follows a file's name in a message about one of its lines.
std::string Where(int line) {
    std::string where(":");
    where += std::to_string(line);
    where += ": ";
    return where;
}

struct Claim {
    EntryPlace place;
    const ImportEntry* entry;
    Identity identity;
};

// Rebuilt in each round. holder also has the places kept for refused files, which wanted lacks, so
// a place can be held with nothing to write.
struct Decision {
    std::map<EntryPlace, std::string> holder;       // the file whose entry each place holds
    std::map<EntryPlace, const ImportEntry*> wanted; // the values of the accepted files' entries
};

// Indexes the stored entries by place and by identity, repeats Decide until a round passes, then
// turns its choices into writes, removals and the next record. It keeps references and pointers
// into its arguments, so they must outlive it.
class Planner {
public:
    Planner(const std::vector<DropInFile>& files, const SyncRecord& before, const PresentEntries& present)
        : files_(files), before_(before) {
        // Filled first, because the loop below tells entries published by hand from sync's own by
        // their absence here.
        for (const auto& [file, places] : before) synced_.insert(places.begin(), places.end());
        for (const auto& [registry, entries] : present) {
            for (const StoredEntry& entry : entries) {
                if (!entry.key) continue;
                const EntryPlace place{registry, GuidString(*entry.key)};
                stored_[place] = &entry;
                if (synced_.count(place) != 0) continue;
                if (const auto identity = IdentityOf(registry, entry)) byHand_[*identity] = place;
            }
        }
    }

    SyncPlan Plan() {
        SyncPlan plan;
        for (const DropInFile& file : files_) {
            if (file.problem) plan.refused[file.name] = *file.problem;
        }
        // The rounds end because a failed one adds a new name to the refused; the last round's
        // decision is the one used below.
        Decision decision;
        // Each refusal takes a file's new entries out of the running, which may free what another
        // file wants: decided again until no file is refused anew.
        while (!Decide(plan.refused, decision)) {
        }
        // A refused file's places are skipped here and copied whole from the earlier record below,
        // so the next sync still knows them as that file's.
        for (const auto& [place, file] : decision.holder) {
            if (plan.refused.count(file) == 0) plan.record[file].insert(place);
        }
        for (const auto& [file, places] : before_) {
            if (plan.refused.count(file) != 0) plan.record[file] = places;
        }
        for (const auto& [place, entry] : decision.wanted) {
            const auto stored = stored_.find(place);
            if (stored != stored_.end() && Holds(*stored->second, *entry)) continue;
            plan.writes.push_back({place, entry, stored == stored_.end(), decision.holder[place]});
        }
        // A place brought before, held by no file now and still in the registry, is taken out. If
        // a.reg brought P and Q and now has only P, Q goes, unless another file holds it.
        for (const auto& [file, places] : before_) {
            for (const EntryPlace& place : places) {
                if (decision.holder.count(place) == 0 && stored_.count(place) != 0) plan.removals.push_back({place, nullptr, false, file});
            }
        }
        return plan;
    }

private:
    // One round: false when it refused a file.
    bool Decide(std::map<std::string, std::string>& refused, Decision& decision) {
        decision = {};
        std::map<Identity, EntryPlace> identities;
        // The identity comes from the stored entry, since a refused file's new values do not
        // count; with nothing stored, only the place is held.
        const auto hold = [&](const EntryPlace& place, const std::string& file) {
            decision.holder.emplace(place, file);
            if (const auto stored = stored_.find(place); stored != stored_.end()) {
                if (const auto identity = IdentityOf(place.registry, *stored->second)) identities.emplace(*identity, place);
            }
        };
        // What refused files brought before stays theirs, as it is.
        for (const auto& [file, places] : before_) {
            if (refused.count(file) == 0) continue;
            for (const EntryPlace& place : places) hold(place, file);
        }
        std::vector<std::vector<Claim>> claims(files_.size());
        for (size_t f = 0; f < files_.size(); ++f) {
            if (refused.count(files_[f].name) != 0) continue;
            for (const ImportRegistry& registry : files_[f].entries) {
                for (const ImportEntry& entry : registry.entries) {
                    claims[f].push_back({{registry.path, GuidString(entry.key)}, &entry, IdentityOf(registry.path, entry)});
                }
            }
        }
        // An entry a file brought before stays that file's first.
        const auto incumbent = [this](const std::string& file, const EntryPlace& place) {
            const auto recorded = before_.find(file);
            return recorded != before_.end() && recorded->second.count(place) != 0;
        };
        // Incumbents are placed before any new claim is judged. If b.reg brought P before and
        // a.reg, earlier in the list, now claims it too, b.reg keeps P and a.reg is refused. The
        // claimed identity is noted, not the stored one, so changing an entry's identity frees the
        // old one.
        for (size_t f = 0; f < files_.size(); ++f) {
            for (const Claim& claim : claims[f]) {
                if (!incumbent(files_[f].name, claim.place) || decision.holder.count(claim.place) != 0) continue;
                decision.holder.emplace(claim.place, files_[f].name);
                identities.emplace(claim.identity, claim.place);
            }
        }
        for (size_t f = 0; f < files_.size(); ++f) {
            const DropInFile& file = files_[f];
            if (refused.count(file.name) != 0) continue;
            for (const Claim& claim : claims[f]) {
                // One clash refuses the whole file, under the line of its first clashing entry.
                // The half-built decision is dropped, since the next round starts afresh.
                if (auto clash = Clash(file, claim, decision, identities)) {
                    refused[file.name] = Where(claim.entry->line) + *clash;
                    return false;
                }
                // Clash has ruled out differing values by now. Left out of holder, the entry gets
                // no line in the record, so dropping the file later does not remove it.
                if (decision.holder.count(claim.place) == 0 && synced_.count(claim.place) == 0 && stored_.count(claim.place) != 0) {
                    continue;  // published by hand as this very entry: it stays the hand's
                }
                decision.holder.emplace(claim.place, file.name);
                decision.wanted[claim.place] = claim.entry;
                identities.emplace(claim.identity, claim.place);
            }
        }
        return true;
    }

    std::optional<std::string> Clash(const DropInFile& file, const Claim& claim, const Decision& decision,
                                     const std::map<Identity, EntryPlace>& identities) const {
        const std::string entry = "entry " + claim.place.key;
        if (const auto held = decision.holder.find(claim.place); held != decision.holder.end() && held->second != file.name) {
            return entry + " is brought by " + held->second + " already";
        }
        const auto stored = stored_.find(claim.place);
        // An entry sync brought before may differ from the file: that is a change to write, not a
        // clash.
        if (stored != stored_.end() && synced_.count(claim.place) == 0 && !Holds(*stored->second, *claim.entry)) {
            return entry + " was published by hand, with other values";
        }
        if (const auto other = byHand_.find(claim.identity); other != byHand_.end() && other->second != claim.place) {
            return Described(claim.identity) + " was published by hand already, as entry " + other->second.key;
        }
        // A place in identities was put in holder first, so at() finds it. A file giving one
        // identity under two keys can clash with itself here.
        if (const auto other = identities.find(claim.identity); other != identities.end() && other->second != claim.place) {
            return Described(claim.identity) + " is brought by " + decision.holder.at(other->second) + " already, as entry " +
                   other->second.key;
        }
        return std::nullopt;
    }

    const std::vector<DropInFile>& files_;
    const SyncRecord& before_;
    std::set<EntryPlace> synced_;                   // every entry sync brought before
    std::map<EntryPlace, const StoredEntry*> stored_;
    std::map<Identity, EntryPlace> byHand_;         // entries published by hand
};

}  // namespace

// The plan's writes point into files, so files must live as long as the plan is used.
SyncPlan PlanSync(const std::vector<DropInFile>& files, const SyncRecord& before, const PresentEntries& present) {
    return Planner(files, before, present).Plan();
}

// One line per place, ending in the file's name: Software\X\KEY, a tab, a.reg. A file with no
// places leaves no line.
std::string RecordText(const SyncRecord& record) {
    std::string text;
    for (const auto& [file, places] : record) {
        for (const EntryPlace& place : places) text += place.registry + "\\" + place.key + "\t" + file + "\n";
    }
    return text;
}

// One malformed line rejects the whole record. A last line without its line end counts as
// malformed, so a record cut off mid-line is not read in part. Empty text gives an empty record.
std::optional<SyncRecord> ParseRecord(std::string_view text) {
    SyncRecord record;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab + 1 == line.size()) return std::nullopt;
        const std::string_view where = line.substr(0, tab);
        // The registry path can have backslashes of its own, so the key is what follows the last
        // one: Software\X\KEY gives the registry Software\X.
        const size_t slash = where.rfind('\\');
        if (slash == std::string_view::npos || slash == 0) return std::nullopt;
        const auto key = EntryKeyOfSubkeyName(where.substr(slash + 1));
        if (!key) return std::nullopt;
        record[std::string(line.substr(tab + 1))].insert({std::string(where.substr(0, slash)), GuidString(*key)});
    }
    return record;
}

}  // namespace qorreg
