#include "api/records.h"

#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace tovira::api {
namespace {

constexpr const char* kUnreadable = "error decoding response body";

// Kept values deeper than this are refused rather than risk the stack on hostile input;
// skipped values may nest as deep as they like, since nothing of them is kept.
constexpr std::size_t kMaxDepth = 128;

// What the reader keeps of a value: a scalar (a container there fails the read), the whole
// value, or a record whose known members are kept by their own shapes and whose unknown
// members are skipped without being kept.
struct Shape;
struct Member {
    std::string_view name;
    const Shape* shape;
};
struct Shape {
    enum class Kind { Scalar, Whole, Record };
    Kind kind;
    // A record's members in the order of its array form.
    std::span<const Member> members;
};

constexpr Shape kScalar{Shape::Kind::Scalar, {}};
constexpr Shape kWhole{Shape::Kind::Whole, {}};
struct NodeMember;

// A parsed JSON value that, unlike nlohmann::json, keeps every member of an object in order,
// repeated names included, so that the record readers can refuse a repeated known member.
struct Node {
    nlohmann::json scalar;  // the value itself for scalars; an empty array or object otherwise
    std::vector<Node> items;
    // A std::pair would need Node complete where Node is defined, which clang refuses.
    std::vector<NodeMember> members;

    bool is_array() const { return scalar.is_array(); }
    bool is_object() const { return scalar.is_object(); }
};

struct NodeMember {
    std::string name;
    Node value;
};

// Builds the nodes of what `shape` keeps, in one pass over the text.
class NodeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit NodeBuilder(const Shape& shape) : root_shape_(&shape) {}

    Node root;

    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override { return add(v); }
    bool string(string_t& v) override { return add(std::move(v)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool key(string_t& k) override {
        if (skipping_ == 0) key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Open {
        Node* node;
        const Shape* shape;
    };

    // The shape of the value arriving now: none when it is to be skipped. Fails (false) where
    // the value can only fail the read: an array form longer than its record.
    bool shape_here(const Shape*& shape) const {
        shape = nullptr;
        if (stack_.empty()) {
            shape = root_shape_;
            return true;
        }
        const Open& parent = stack_.back();
        if (parent.shape->kind == Shape::Kind::Whole) {
            shape = parent.shape;
            return true;
        }
        const auto& members = parent.shape->members;
        if (parent.node->is_array()) {
            const std::size_t index = parent.node->items.size();
            if (index >= members.size()) return false;
            shape = members[index].shape;
            return true;
        }
        for (const Member& member : members) {
            if (member.name == key_) shape = member.shape;
        }
        return true;
    }

    Node* place(Node node) {
        if (stack_.empty()) {
            root = std::move(node);
            return &root;
        }
        Node& parent = *stack_.back().node;
        if (parent.is_array()) {
            parent.items.push_back(std::move(node));
            return &parent.items.back();
        }
        parent.members.push_back(NodeMember{std::move(key_), std::move(node)});
        return &parent.members.back().value;
    }
    bool add(nlohmann::json v) {
        if (skipping_ > 0) return true;
        const Shape* shape = nullptr;
        if (!shape_here(shape)) return false;
        if (shape) place(Node{std::move(v), {}, {}});
        return true;
    }
    bool open(nlohmann::json kind) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        const Shape* shape = nullptr;
        if (!shape_here(shape)) return false;
        if (!shape) {
            skipping_ = 1;
            return true;
        }
        // A container where a scalar belongs can only fail the read: stop here.
        if (shape->kind == Shape::Kind::Scalar || stack_.size() >= kMaxDepth) return false;
        // Children are added only to the innermost open container, so pointers to the
        // enclosing ones stay valid while they are open.
        stack_.push_back({place(Node{std::move(kind), {}, {}}), shape});
        return true;
    }
    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        stack_.pop_back();
        return true;
    }

    const Shape* root_shape_;
    std::vector<Open> stack_;
    std::string key_;
    std::size_t skipping_ = 0;  // depth inside a skipped container
};

// Feeds the whole body to `handler`; false unless it is one JSON document throughout.
template <class Handler>
bool sax_read(std::string_view body, Handler& handler) {
    // The JSON reader would skip a byte-order mark by itself; a reply must not begin with one.
    if (body.starts_with("\xEF\xBB\xBF")) return false;
    try {
        return nlohmann::json::sax_parse(body.begin(), body.end(), &handler,
                                         nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

std::optional<Node> parse_document(std::string_view body, const Shape& shape) {
    NodeBuilder builder(shape);
    if (!sax_read(body, builder)) return std::nullopt;
    return std::move(builder.root);
}

nlohmann::json to_json(const Node& node) {
    if (node.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& item : node.items) out.push_back(to_json(item));
        return out;
    }
    if (node.is_object()) {
        auto out = nlohmann::json::object();
        for (const auto& [name, value] : node.members) out[name] = to_json(value);
        return out;
    }
    return node.scalar;
}

// One member of a record: its name, whether it must occur, and how its value is read.
struct Field {
    std::string_view name;
    bool required;
    std::function<bool(const Node&)> read;
};

// Reads a record in object form or array form. `min_items` is the fewest elements the array
// form accepts; it may hold at most one element per field.
bool read_record(const Node& node, std::span<const Field> fields, std::size_t min_items) {
    if (node.is_array()) {
        if (node.items.size() < min_items || node.items.size() > fields.size()) return false;
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (!fields[i].read(node.items[i])) return false;
        }
        return true;
    }
    if (!node.is_object()) return false;
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [name, value] : node.members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != name) continue;
            if (seen[i] || !fields[i].read(value)) return false;
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return false;
    }
    return true;
}

auto text(std::string& out) {
    return [&out](const Node& n) {
        if (!n.scalar.is_string()) return false;
        out = n.scalar.get<std::string>();
        return true;
    };
}

auto flag(bool& out) {
    return [&out](const Node& n) {
        if (!n.scalar.is_boolean()) return false;
        out = n.scalar.get<bool>();
        return true;
    };
}

// The shapes list each record's members in the order of its fields below.
constexpr Member kSignInMembers[] = {{"accessToken", &kScalar}, {"refreshToken", &kScalar}};
constexpr Member kRefreshMembers[] = {{"accessToken", &kScalar}};
constexpr Member kMeUserMembers[] = {
    {"id", &kWhole}, {"email", &kScalar}, {"role", &kScalar}, {"isEmailVerified", &kScalar}};
constexpr Shape kMeUserShape{Shape::Kind::Record, kMeUserMembers};
constexpr Member kMeMembers[] = {{"userData", &kMeUserShape}};
constexpr Member kAppConfigsMembers[] = {{"latestVersion", &kScalar},
                                         {"showNotification", &kScalar}};

template <class T>
struct Payload;
template <>
struct Payload<SignInData> {
    static constexpr Shape shape{Shape::Kind::Record, kSignInMembers};
};
template <>
struct Payload<RefreshData> {
    static constexpr Shape shape{Shape::Kind::Record, kRefreshMembers};
};
template <>
struct Payload<MeData> {
    static constexpr Shape shape{Shape::Kind::Record, kMeMembers};
};
template <>
struct Payload<AppConfigs> {
    static constexpr Shape shape{Shape::Kind::Record, kAppConfigsMembers};
};
template <class T>
constexpr Member kEnvelopeMembers[] = {
    {"success", &kScalar}, {"message", &kScalar}, {"data", &Payload<T>::shape}};
template <class T>
constexpr Shape kEnvelopeShape{Shape::Kind::Record, kEnvelopeMembers<T>};

bool read(const Node& n, SignInData& out) {
    const Field fields[] = {{"accessToken", true, text(out.accessToken)},
                            {"refreshToken", true, text(out.refreshToken)}};
    return read_record(n, fields, 2);
}

bool read(const Node& n, RefreshData& out) {
    const Field fields[] = {{"accessToken", true, text(out.accessToken)}};
    return read_record(n, fields, 1);
}

bool read(const Node& n, MeUserData& out) {
    const Field fields[] = {
        {"id", true,
         [&out](const Node& v) {
             out.id = to_json(v);
             return true;
         }},
        {"email", true, text(out.email)},
        {"role", true, text(out.role)},
        {"isEmailVerified", false, flag(out.isEmailVerified)},
    };
    return read_record(n, fields, 3);
}

bool read(const Node& n, MeData& out) {
    const Field fields[] = {
        {"userData", true, [&out](const Node& v) { return read(v, out.userData); }}};
    return read_record(n, fields, 1);
}

bool read(const Node& n, AppConfigs& out) {
    const Field fields[] = {{"latestVersion", true, text(out.latestVersion)},
                            {"showNotification", true, flag(out.showNotification)}};
    return read_record(n, fields, 2);
}

template <class T>
Result<Envelope<T>> read_envelope(std::string_view body) {
    auto doc = parse_document(body, kEnvelopeShape<T>);
    if (!doc) return std::unexpected(kUnreadable);
    Envelope<T> out;
    const Field fields[] = {
        {"success", true, flag(out.success)},
        {"message", false,
         [&out](const Node& v) {
             if (v.scalar.is_null()) return true;
             if (!v.scalar.is_string()) return false;
             out.message = v.scalar.get<std::string>();
             return true;
         }},
        {"data", false,
         [&out](const Node& v) {
             if (v.scalar.is_null()) return true;
             T payload;
             if (!read(v, payload)) return false;
             out.data = std::move(payload);
             return true;
         }},
    };
    if (!read_record(*doc, fields, 3)) return std::unexpected(kUnreadable);
    return out;
}

}  // namespace

Result<Envelope<SignInData>> read_sign_in_envelope(std::string_view body) {
    return read_envelope<SignInData>(body);
}
Result<Envelope<RefreshData>> read_refresh_envelope(std::string_view body) {
    return read_envelope<RefreshData>(body);
}
Result<Envelope<MeData>> read_me_envelope(std::string_view body) {
    return read_envelope<MeData>(body);
}
Result<Envelope<AppConfigs>> read_app_configs_envelope(std::string_view body) {
    return read_envelope<AppConfigs>(body);
}

namespace {

// Finds the top-level "message" member of an object without keeping anything else. As with
// any JSON object read whole, a name given twice counts by its last value.
class MessageFinder : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool is_object = false;
    std::optional<std::string> message;

    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& v) override { return value(&v); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (depth_ == 0) is_object = true;
        return open();
    }
    bool key(string_t& k) override {
        if (depth_ == 1) at_message_ = k == "message";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        // Not an object at the top: there is no message, whatever follows.
        return depth_ != 0 && open();
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool value(string_t* text) {
        if (depth_ == 0) return false;
        if (depth_ == 1 && at_message_) {
            message = text ? std::optional(std::move(*text)) : std::nullopt;
        }
        return true;
    }
    bool open() {
        if (depth_ == 1 && at_message_) message.reset();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool at_message_ = false;
};

}  // namespace

std::optional<std::string> parse_message(std::string_view body) {
    MessageFinder finder;
    if (!sax_read(body, finder)) return std::nullopt;
    return finder.is_object ? finder.message : std::nullopt;
}

}  // namespace tovira::api
