/*
 * Lets a test hand an algorithm chosen integer settings, including absent ones, through the
 * ordinary parameter interface. The map given at construction is the only state, and the integer
 * read is the only method that consults it; the rest report failure or return an empty node.
 */
#pragma once
// A parameter object for the tests: answers only integer node reads, from a map, so that
// the algorithms can be driven without a node map behind it.

#include <map>
#include <string>

#include "exports/node_interface.h"
#include "imageproc/node_tree.h"

namespace lmvx::demosaic::test {

// Derives from the interface directly, not from a concrete parameter class, so a dynamic_cast to
// CDemosaicParams gives null for it.
class FakeParams final : public IParams {
public:
    // Taken by value and moved, so the object keeps its own map and does not depend on the
    // caller's.
    explicit FakeParams(std::map<std::string, std::int64_t> integers) : integers_(std::move(integers)) {}

    bool GetIntegerNodeValue(const std::string& name, std::int64_t& value) override {
        auto it = integers_.find(name);
        // An unknown name fails and leaves the caller's variable untouched, which lets a test
        // imitate a missing node by omitting its entry.
        if (it == integers_.end()) return false;
        value = it->second;
        return true;
    }

    INodeInterface GetNode(const std::string&) const override { return {}; }
    INodeInterface GetNode(const std::string&) override { return {}; }
    INodeInterface GetRootNode() override { return {}; }
    // Answers false even for names in the map, so code that asks here before reading would treat
    // every node as absent.
    bool IsImplemented(const std::string&) override { return false; }
    bool IsAvailable(const std::string&) override { return false; }
    // Writes are refused and nothing is stored, so later reads keep returning the values from
    // construction.
    bool SetIntegerNodeValue(const std::string&, std::int64_t) override { return false; }
    bool GetIntegerNodeMin(const std::string&, std::int64_t&) override { return false; }
    bool GetIntegerNodeMax(const std::string&, std::int64_t&) override { return false; }
    bool GetIntegerNodeIncrement(const std::string&, std::int64_t&) override { return false; }
    bool GetIntegerNodeRepresentation(const std::string&, std::uint32_t&) override { return false; }
    bool GetFloatNodeValue(const std::string&, double&) override { return false; }
    bool SetFloatNodeValue(const std::string&, double) override { return false; }
    bool GetFloatNodeMin(const std::string&, double&) override { return false; }
    bool GetFloatNodeMax(const std::string&, double&) override { return false; }
    bool GetFloatNodeIncrement(const std::string&, double&) override { return false; }
    bool GetFloatNodeUnit(const std::string&, std::string&) override { return false; }
    bool GetFloatNodeRepresentation(const std::string&, std::uint32_t&) override { return false; }
    bool GetEnumNodeValuesList(const std::string&, std::vector<std::string>&) override { return false; }
    bool GetEnumNodeEntriesList(const std::string&, std::vector<INodeInterface>&) override { return false; }
    bool GetStringNodeValue(const std::string&, std::string&) override { return false; }
    bool SetStringNodeValue(const std::string&, const std::string&) override { return false; }
    bool GetStringNodeMaxLength(const std::string&, std::int64_t&) override { return false; }
    bool GetBooleanNodeValue(const std::string&, bool&) override { return false; }
    bool SetBooleanNodeValue(const std::string&, bool) override { return false; }
    bool CommandNodeExecute(const std::string&) override { return false; }
    bool CommandNodeIsDone(const std::string&, bool&) override { return false; }

private:
    // Keys are matched exactly, including case.
    std::map<std::string, std::int64_t> integers_;
};

}  // namespace lmvx::demosaic::test
