/*
 * Drives ApiClient end to end against local AccountServer instances that answer each route with
 * scripted replies and record the requests they receive. The tests check how statuses, bodies,
 * redirections, proxies, certificates, time bounds and malformed input turn into either a payload
 * or an ApiError. Most cases go through call(), which maps each Op to one client method and
 * flattens the result into a variant of "ok" or the error, so a whole table row compares with one
 * EXPECT_EQ. Routes are keyed without the /api/v1 prefix of the base URL, while Location headers
 * carry it. The name-lookup test runs the binary again inside a private namespace and learns
 * whether that run succeeded from a marker file.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <variant>

#include "api/client.h"
#include "support/account_server.h"

namespace tovira::api {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the error's own
// namespace; failed comparisons then show the page text instead of raw object bytes.
void PrintTo(const ApiError& e, std::ostream* os) { *os << to_page_text(e); }
}  // namespace tovira::api

using namespace std::chrono_literals;
using tovira::api::ApiClient;
using tovira::api::ApiError;
using tovira::api::kMaxReplyBody;
using tovira::api::to_page_text;
using tovira::testing::AccountServer;
using tovira::testing::ConnectProxy;
using tovira::testing::ProxyEnvironment;
using tovira::testing::Reply;
using tovira::testing::TempDir;
using tovira::testing::TestPki;

namespace {

// Selects the client method under test; path_of and call each switch over all four values, so a
// new operation needs a case in both.
enum class Op { SignIn, Refresh, Me, AppConfigs };

// Gives the route as AccountServer keys it, relative to the base URL; the request itself arrives
// with the /api/v1 prefix, as RequestsGoOutExactlyAsSpecified checks.
const char* path_of(Op op) {
    switch (op) {
        case Op::SignIn:
            return "/users/sign-in";
        case Op::Refresh:
            return "/users/refresh-token";
        case Op::Me:
            return "/users/me";
        case Op::AppConfigs:
            return "/app-configs";
    }
    // Only an Op value outside the four enumerators reaches this; it gives the function a return
    // on every path.
    return "";
}

// The operation's outcome in one comparable form: the payload as compact JSON, or the error.
std::variant<std::string, ApiError> call(const ApiClient& client, Op op) {
    // Generic because each client method returns a different result type; any success collapses to
    // the string "ok", so payload contents are checked by separate tests such as
    // ProfileReplyIsRead.
    auto done = [](auto result) -> std::variant<std::string, ApiError> {
        if (!result) return result.error();
        return std::string("ok");
    };
    switch (op) {
        case Op::SignIn:
            return done(client.sign_in("a@example.com", "pw"));
        case Op::Refresh:
            return done(client.refresh("refresh-1"));
        case Op::Me:
            return done(client.me("access-1"));
        case Op::AppConfigs:
            return done(client.app_configs());
    }
    // Like the return in path_of, only an Op value outside the enumerators reaches this.
    return ApiError::network();
}

// The smallest sign-in envelope that reads as success; the redirection tests expect its tokens
// "a1" and "r1" to come back.
const std::string kSignInOk = R"({"success":true,"data":{"accessToken":"a1","refreshToken":"r1"}})";
const std::string kMeOk =
    R"({"success":true,"data":{"userData":{"id":7,"email":"e","role":"user"}}})";

// One row of the status table: the reply served on the operation's route and the outcome call()
// must return; the name becomes the test name suffix through the generator at the end of
// INSTANTIATE_TEST_SUITE_P.
struct StatusCase {
    const char* name;
    Op op;
    Reply reply;
    std::variant<std::string, ApiError> expected;
};

// Lets GoogleTest print a row by its name instead of dumping the Reply and variant bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

// Serves the single scripted reply on the operation's route, so the client sees exactly that
// status, body and delivery mode.
TEST_P(StatusTable, ReplyBecomesPayloadOrError) {
    const auto& c = GetParam();
    AccountServer server({{path_of(c.op), {c.reply}}});
    const auto outcome = call(server.client(), c.op);
    // The placeholder message marks rows whose text comes from the HTTP library, so only the error
    // kind and the absence of the fixed texts can be checked.
    if (std::holds_alternative<ApiError>(c.expected) &&
        std::get<ApiError>(c.expected).message == "<client's description>") {
        // A body cut short: the HTTP client's own words, not one of the fixed texts.
        ASSERT_TRUE(std::holds_alternative<ApiError>(outcome));
        const auto& error = std::get<ApiError>(outcome);
        // A cut-short body must still be a Decode error, yet its message must differ from both
        // fixed texts, so it is not mistaken for unparsable JSON or an envelope without data.
        EXPECT_EQ(error.kind, ApiError::Kind::Decode);
        EXPECT_FALSE(error.message.empty());
        EXPECT_NE(error.message, "error decoding response body");
        EXPECT_NE(error.message, "missing data");
        return;
    }
    // Variant equality needs the same alternative and an equal value, so "ok" never matches an
    // error and two errors must agree in kind, status and message.
    EXPECT_EQ(outcome, c.expected);
}

// Mixes byte sequences that are not valid UTF-8 into plain text; the row that uses it expects each
// bad sequence replaced by the same three bytes while the ASCII around them is kept.
const std::string kInvalidUtf8 = "bad \xC3\x28 and \xFF end";

// The rows show the mapping: 401 or 404 on the profile and 401 on refresh become Unauthorized from
// the status alone; any other non-2xx status becomes server(status, text), where a sign-in failure
// takes a top-level string "message" and every other case keeps the whole body; a 2xx reply must
// parse and carry non-null data, whatever "success" says; a redirection without a usable Location
// is returned as the server's answer.
INSTANTIATE_TEST_SUITE_P(
    Api, StatusTable,
    ::testing::Values(
        StatusCase{"MeUnauthorized401", Op::Me, {401, "nope"}, ApiError::unauthorized()},
        StatusCase{"MeUnauthorized404", Op::Me, {404, "gone"}, ApiError::unauthorized()},
        StatusCase{"RefreshUnauthorized401", Op::Refresh, {401, ""}, ApiError::unauthorized()},
        // Decided by the status and headers alone: a body that never ends does not matter.
        StatusCase{"MeUnauthorized401BodyNeverEnds",
                   Op::Me,
                   {401, "nope", {}, "trickle"},
                   ApiError::unauthorized()},
        StatusCase{"MeUnauthorized404BodyNeverEnds",
                   Op::Me,
                   {404, "", {}, "trickle"},
                   ApiError::unauthorized()},
        StatusCase{"RefreshUnauthorized401BodyNeverEnds",
                   Op::Refresh,
                   {401, "", {}, "trickle"},
                   ApiError::unauthorized()},
        StatusCase{"Refresh404IsServer", Op::Refresh, {404, "nf"}, ApiError::server(404, "nf")},
        StatusCase{"SignIn401UsesMessage",
                   Op::SignIn,
                   {401, R"({"message":"Invalid \"credentials\"","code":3})"},
                   ApiError::server(401, "Invalid \"credentials\"")},
        StatusCase{"SignIn401NotJson",
                   Op::SignIn,
                   {401, "<h1>no</h1>"},
                   ApiError::server(401, "<h1>no</h1>")},
        StatusCase{"SignIn401MessageNotString",
                   Op::SignIn,
                   {401, R"({"message":5})"},
                   ApiError::server(401, R"({"message":5})")},
        StatusCase{"SignIn401Empty", Op::SignIn, {401, ""}, ApiError::server(401, "")},
        StatusCase{"SignIn400EmptyMessage",
                   Op::SignIn,
                   {400, R"({"message":""})"},
                   ApiError::server(400, "")},
        StatusCase{"SignIn401NestedMessageOnly",
                   Op::SignIn,
                   {401, R"({"error":{"message":"inner"}})"},
                   ApiError::server(401, R"({"error":{"message":"inner"}})")},
        StatusCase{"Me500KeepsWholeBody",
                   Op::Me,
                   {500, R"({"message":"boom"})"},
                   ApiError::server(500, R"({"message":"boom"})")},
        StatusCase{"AppConfigs401IsServer",
                   Op::AppConfigs,
                   {401, R"({"message":"x"})"},
                   ApiError::server(401, R"({"message":"x"})")},
        StatusCase{"Server418",
                   Op::AppConfigs,
                   {418, "line one\nline two"},
                   ApiError::server(418, "line one\nline two")},
        StatusCase{"SuccessFalseWithPayload",
                   Op::SignIn,
                   {200, R"({"success":false,"message":"hm","data":{"accessToken":"a",)"
                         R"("refreshToken":"r"}})"},
                   std::string("ok")},
        StatusCase{"DataNull",
                   Op::Me,
                   {200, R"({"success":true,"data":null})"},
                   ApiError::decode("missing data")},
        StatusCase{"DataAbsent",
                   Op::AppConfigs,
                   {200, R"({"success":true})"},
                   ApiError::decode("missing data")},
        StatusCase{
            "EmptyBody", Op::Me, {200, ""}, ApiError::decode("error decoding response body")},
        StatusCase{"NotJson",
                   Op::Refresh,
                   {200, "hello"},
                   ApiError::decode("error decoding response body")},
        StatusCase{"Created201", Op::Me, {201, kMeOk}, std::string("ok")},
        StatusCase{"NoContent204",
                   Op::SignIn,
                   {204, ""},
                   ApiError::decode("error decoding response body")},
        StatusCase{"InvalidUtf8Replaced",
                   Op::AppConfigs,
                   {503, kInvalidUtf8, {}, "", true},
                   ApiError::server(503, "bad \xEF\xBF\xBD( and \xEF\xBF\xBD end")},
        StatusCase{
            "RedirectWithoutLocation", Op::Me, {302, "moved"}, ApiError::server(302, "moved")},
        StatusCase{"RedirectLoop",
                   Op::AppConfigs,
                   {302, "", {{"Location", "/api/v1/app-configs"}}},
                   ApiError::network()},
        StatusCase{"BodyCutShortOnSuccess",
                   Op::Me,
                   {200, R"({"success":)", {}, "partial"},
                   ApiError::decode("<client's description>")},
        StatusCase{"BodyCutShortOnFailure",
                   Op::AppConfigs,
                   {500, "half", {}, "partial"},
                   ApiError::server(500, "")}),
    [](const auto& info) { return std::string(info.param.name); });

// A 307 keeps the method and body, so the second request repeats the sign-in POST at the new
// location.
TEST(ApiClient, SignInFollowsRedirectKeepingTheBody) {
    AccountServer server({{"/users/sign-in", {{307, "", {{"Location", "/api/v1/elsewhere"}}}}},
                          {"/elsewhere", {{200, kSignInOk}}}});
    auto result = server.client().sign_in("e", "p");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->accessToken, "a1");
    EXPECT_EQ(result->refreshToken, "r1");
    const auto requests = server.requests();
    // The first request is answered with the redirection and the second is the one that was
    // followed.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, R"({"email":"e","password":"p"})");
}

// Only the usual redirections are followed; 301, 302 and 303 turn the POST into a GET.
TEST(ApiClient, FollowsOnlyTheUsualRedirections) {
    // One redirection status with whether it is followed and which method the second request uses.
    struct Case {
        int status;
        bool followed;
        std::string method_after;  // of the second request, when followed
    };
    // 300, 304, 305 and 306 are not followed and come back as server errors carrying their body;
    // 307 and 308 keep the POST.
    const Case cases[] = {
        {301, true, "GET"},  {302, true, "GET"},  {303, true, "GET"},
        {307, true, "POST"}, {308, true, "POST"}, {300, false, ""},
        {304, false, ""},    {305, false, ""},    {306, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A 304 reply cannot carry a body under HTTP, so the body scripted and expected for it is
        // empty.
        const std::string body = c.status == 304 ? "" : "see elsewhere";
        AccountServer server(
            {{"/users/sign-in", {{c.status, body, {{"Location", "/api/v1/elsewhere"}}}}},
             {"/elsewhere", {{200, kSignInOk}}}});
        auto result = server.client().sign_in("e", "p");
        const auto requests = server.requests();
        if (!c.followed) {
            // An unfollowed redirection is reported like any other failing status, with its body
            // as the message and nothing sent to the Location.
            EXPECT_EQ(result.error(), ApiError::server(static_cast<std::uint16_t>(c.status), body));
            EXPECT_EQ(requests.size(), 1u);
            continue;
        }
        // Prints the page text of the error if the followed request did not succeed.
        ASSERT_TRUE(result) << to_page_text(result.error());
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, c.method_after);
        // When the POST becomes a GET, both the JSON body and its content-type header are dropped;
        // when it stays a POST, both are sent again.
        EXPECT_EQ(requests[1].body,
                  c.method_after == "POST" ? R"({"email":"e","password":"p"})" : "");
        EXPECT_EQ(requests[1].header("content-type"),
                  c.method_after == "POST" ? std::optional<std::string>("application/json")
                                           : std::nullopt);
    }
}

// A password, refresh token or access token sent over https must not be sent again in clear:
// the redirection is handed back as the server's answer and nothing reaches plain http.
TEST(ApiClient, RedirectionFromHttpsToHttpIsNotFollowed) {
    // Only the three operations that carry a password or a token; AppConfigs sends none.
    for (Op op : {Op::SignIn, Op::Refresh, Op::Me}) {
        SCOPED_TRACE(path_of(op));
        // A port is known only once a server runs, so the redirections point at the plain
        // listener of a second server.
        AccountServer target({{path_of(op), {{200, kSignInOk}}}});
        // Covers both a redirection that turns the POST into a GET and the two that keep the
        // method.
        for (int status : {302, 307, 308}) {
            AccountServer server(
                {{path_of(op),
                  {{status, "moved", {{"Location", target.http_base_url() + path_of(op)}}}}}});
            // The refused step down from https comes back exactly as an unfollowed status would,
            // server(status, "moved").
            EXPECT_EQ(call(server.client(), op),
                      (std::variant<std::string, ApiError>(
                          ApiError::server(static_cast<std::uint16_t>(status), "moved"))));
            EXPECT_EQ(server.requests().size(), 1u);
        }
        // Checked after all three statuses, so none of them may have sent even one request to the
        // plain listener.
        EXPECT_TRUE(target.requests().empty());
    }
}

// The access token goes along a redirection only to the same scheme, host and port.
TEST(ApiClient, AccessTokenStaysWithItsServerAcrossRedirections) {
    // A second server has its own port, so a redirection to it leaves the scheme, host and port of
    // the first.
    AccountServer other({{"/users/me", {{200, kMeOk}}}});
    // The route holds two replies, one for each call: the first call is sent to a path on the same
    // server, the second to the other server.
    AccountServer server({{"/users/me",
                           {{302, "", {{"Location", "/api/v1/users/me-again"}}},
                            {302, "", {{"Location", other.base_url() + "/users/me"}}}}},
                          {"/users/me-again", {{200, kMeOk}}}});
    const auto client = server.client();
    ASSERT_TRUE(client.me("t1"));
    ASSERT_TRUE(client.me("t2"));
    const auto requests = server.requests();
    // Three requests: me("t1"), its follow to /users/me-again, and me("t2"); the second call's
    // follow lands on the other server.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/api/v1/users/me-again");
    // Same scheme, host and port, so the bearer token goes along.
    EXPECT_EQ(requests[1].header("authorization"), "Bearer t1");
    ASSERT_EQ(other.requests().size(), 1u);
    // A different port counts as a different server, so the followed request arrives without the
    // token and still succeeds because the scripted reply ignores it.
    EXPECT_EQ(other.requests()[0].header("authorization"), std::nullopt);
}

// The same redirection between two plain http addresses is followed: only the step down from
// https is refused.
TEST(ApiClient, PlainHttpMayRedirectToPlainHttp) {
    AccountServer server({{"/users/sign-in", {{302, "", {{"Location", "/api/v1/elsewhere"}}}}},
                          {"/elsewhere", {{200, kSignInOk}}}});
    // Built directly on the plain http base URL; the test authority is passed only because create
    // takes a set of roots.
    auto client = ApiClient::create({server.http_base_url(), TestPki::get().ca_pem()});
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->sign_in("e", "p"));
    ASSERT_EQ(server.requests().size(), 2u);
    // The followed request stayed on http, so the redirection between plain addresses was followed
    // without any change of scheme.
    EXPECT_EQ(server.requests()[1].scheme, "http");
}

// Ten redirections in a row are followed, each Location read against the URL it came from; the
// eleventh is not, and the request ends as no response.
TEST(ApiClient, FollowsAtMostTenRedirectionsInARow) {
    // The smallest app-configs envelope that reads as success.
    const std::string configs_ok =
        R"({"success":true,"data":{"latestVersion":"1","showNotification":false}})";
    // With 10 hops the tenth redirection leads to the answering route; with 11 the eleventh
    // redirection is the one refused.
    for (int hops : {10, 11}) {
        SCOPED_TRACE(hops);
        // "/app-configs" -> "hop1" -> ... -> "hopN", the last one answering.
        AccountServer::Routes routes{{"/app-configs", {{302, "", {{"Location", "hop1"}}}}}};
        // Hops 1 to hops-1 each redirect to the next one with 307, after the initial 302.
        for (int i = 1; i < hops; ++i) {
            routes["/hop" + std::to_string(i)] = {
                {307, "", {{"Location", "hop" + std::to_string(i + 1)}}}};
        }
        // Only the last hop answers, so reaching it means every redirection before it was
        // followed.
        routes["/hop" + std::to_string(hops)] = {{200, configs_ok}};
        AccountServer server(routes);
        const auto expected = hops == 10 ? std::variant<std::string, ApiError>("ok")
                                         : std::variant<std::string, ApiError>(ApiError::network());
        EXPECT_EQ(call(server.client(), Op::AppConfigs), expected);
        // Eleven requests in both runs: with 10 hops the initial one plus ten follows, the last of
        // them answered; with 11 hops the initial one plus ten follows, the last answered by an
        // eleventh redirection that is not followed, so /hop11 is never asked.
        EXPECT_EQ(server.requests().size(), 11u);
    }
}

// The time bound holds for the whole chain of redirections, not for each hop.
TEST(ApiClient, TimeBoundCoversEveryRedirection) {
    // Three slow redirections and a final route that never answers, so only the overall bound can
    // end the call.
    AccountServer server({{"/app-configs", {{302, "", {{"Location", "hop1"}}, "slow"}}},
                          {"/hop1", {{302, "", {{"Location", "hop2"}}, "slow"}}},
                          {"/hop2", {{302, "", {{"Location", "hop3"}}, "slow"}}},
                          {"/hop3", {{200, "", {}, "hang"}}}});
    const auto start = std::chrono::steady_clock::now();
    // The client's time bound is 1.5 s for this call.
    auto result = server.client(1500ms).app_configs();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ApiError::network());
    // The bound must have run out, yet the call has to end before the three slow hops and the
    // hanging one could have finished under a per-hop bound.
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 2900ms);  // the three slow hops alone take three seconds
}

// Bodies past the cap are never held whole: on success the read fails with the client's own
// description, on another status the message is empty, as for any body that cannot be read.
TEST(ApiClient, RepliesOverTheCapAreNotRead) {
    // "pad" is an unknown name whose string value is skipped, so its length can be tuned to put
    // the whole body at an exact size.
    const std::string envelope_head = R"({"success":true,"pad":")";
    const std::string envelope_tail = R"(","data":{"latestVersion":"1","showNotification":false}})";
    // The head is 23 characters and the tail 56, so the pad holds kMaxReplyBody minus 79 'x'
    // characters and the body is exactly at the cap.
    const std::string just_under =
        envelope_head +
        std::string(kMaxReplyBody - envelope_head.size() - envelope_tail.size(), 'x') +
        envelope_tail;
    ASSERT_EQ(just_under.size(), kMaxReplyBody);

    // Compared whole, so it must match the client's own wording for an oversized body, including
    // the cap in bytes.
    const std::string too_large_text =
        "response body is larger than " + std::to_string(kMaxReplyBody) + " bytes";
    struct Case {
        Op op;
        Reply reply;
        std::variant<std::string, ApiError> expected;
    };
    // At the cap the body reads; one trailing space over it fails even though the text would still
    // parse; an oversized failure body leaves an empty message; an oversized 401 on the profile is
    // still Unauthorized because the status decides it.
    const Case cases[] = {
        {Op::AppConfigs, Reply(200, "x").repeated(20'000'000), ApiError::decode(too_large_text)},
        {Op::AppConfigs, Reply(200, just_under + " "), ApiError::decode(too_large_text)},
        {Op::AppConfigs, Reply(200, just_under), std::string("ok")},
        {Op::SignIn, Reply(500, "x").repeated(20'000'000), ApiError::server(500, "")},
        {Op::Me, Reply(401, "x").repeated(20'000'000), ApiError::unauthorized()},
    };
    // Compared in short, so that a failure does not print a whole oversized body.
    const auto in_short = [](const std::variant<std::string, ApiError>& outcome) {
        const std::string text = std::holds_alternative<std::string>(outcome)
                                     ? std::get<std::string>(outcome)
                                     : to_page_text(std::get<ApiError>(outcome));
        // For example, a 20-million-byte text is shown as its first 100 characters followed by
        // "(20000000 bytes)", so sizes still differ visibly.
        return text.substr(0, 100) + " (" + std::to_string(text.size()) + " bytes)";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(path_of(c.op));
        AccountServer server({{path_of(c.op), {c.reply}}});
        EXPECT_EQ(in_short(call(server.client(), c.op)), in_short(c.expected));
    }
}

// Through a proxy from the environment, failing to reach the server is a network failure as
// it is without one, and the server's own answers come through unchanged.
TEST(ApiClient, ProxyFromTheEnvironment) {
    // mode picks how the proxy behaves and trusted picks whether the client's roots include the
    // test authority.
    struct Case {
        const char* name;
        std::string mode;
        bool trusted;
        Reply reply;
        std::variant<std::string, ApiError> expected;
    };
    // TLS runs end to end through the tunnel, so an untrusted server certificate still fails, and
    // every way the proxy fails is reported as a network failure like an unreachable server.
    const Case cases[] = {
        {"tunnel", "tunnel", true, {200, kMeOk}, std::string("ok")},
        {"server status through tunnel",
         "tunnel",
         true,
         {503, "busy"},
         ApiError::server(503, "busy")},
        {"body cut short through tunnel",
         "tunnel",
         true,
         {500, "half", {}, "partial"},
         ApiError::server(500, "")},
        {"untrusted server", "tunnel", false, {200, kMeOk}, ApiError::network()},
        {"tunnel dropped", "drop", true, {200, kMeOk}, ApiError::network()},
        {"proxy wants credentials", "refuse", true, {200, kMeOk}, ApiError::network()},
        {"proxy cannot reach server", "bad-gateway", true, {200, kMeOk}, ApiError::network()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountServer server({{"/users/me", {c.reply}}});
        ConnectProxy proxy(c.mode);
        // Roots from another authority make the server's certificate untrusted, as in the
        // "untrusted server" row.
        const auto roots = c.trusted ? TestPki::get().ca_pem() : TestPki::get().other_ca_pem();
        const auto client = server.client(10s, roots);
        // Created after the client, yet the proxy is expected to see the request, so the client
        // takes the proxy setting no earlier than the call.
        ProxyEnvironment environment(proxy.url());
        EXPECT_EQ(call(client, Op::Me), c.expected);
        const auto port = server.base_url().substr(std::string("https://").size());
        // Exactly one target in every mode, including the failing ones, so the client tried the
        // proxy once and never went around it.
        EXPECT_EQ(proxy.targets(), std::vector<std::string>{port.substr(0, port.find('/'))});
    }
}

// How one operation's request must look on the wire.
struct WireCase {
    Op op;
    std::string method;
    std::string body;                          // exactly as sent
    std::optional<std::string> content_type;   // the header, if any
    std::optional<std::string> authorization;  // the header, if any
};

// A 500 reply ends every operation after one request, so only the shape of that request is
// checked.
TEST(ApiClient, RequestsGoOutExactlyAsSpecified) {
    const WireCase cases[] = {
        {Op::SignIn, "POST", R"({"email":"a@example.com","password":"pw"})", "application/json",
         std::nullopt},
        {Op::Refresh, "POST", R"({"refreshToken":"refresh-1"})", "application/json", std::nullopt},
        {Op::Me, "GET", "", std::nullopt, "Bearer access-1"},
        {Op::AppConfigs, "GET", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(path_of(c.op));
        AccountServer server({{path_of(c.op), {{500, ""}}}});
        // The outcome is not checked here; only the recorded request matters.
        call(server.client(), c.op);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, std::string("/api/v1") + path_of(c.op));
        EXPECT_EQ(r.body, c.body);
        // Every request asks for any media type and sends no user-agent header.
        EXPECT_EQ(r.header("accept"), "*/*");
        EXPECT_EQ(r.header("user-agent"), std::nullopt);
        EXPECT_EQ(r.header("content-type"), c.content_type);
        EXPECT_EQ(r.header("authorization"), c.authorization);
    }
}

// The arguments are neither trimmed nor changed: JSON escapes the quotes, the line break, the
// backslash and the tab, and the non-ASCII letter goes out as its raw UTF-8 bytes.
TEST(ApiClient, SignInSendsArgumentsUntouched) {
    AccountServer server({{"/users/sign-in", {{200, kSignInOk}}}});
    ASSERT_TRUE(server.client().sign_in("  Ä@x \"q\"\n", "p\\w\t"));
    EXPECT_EQ(server.requests().at(0).body,
              "{\"email\":\"  \xC3\x84@x \\\"q\\\"\\n\",\"password\":\"p\\\\w\\t\"}");
}

// The id is a string here while kMeOk uses a number, so the profile keeps the id as whatever JSON
// value it is given.
TEST(ApiClient, ProfileReplyIsRead) {
    AccountServer server(
        {{"/users/me",
          {{200, R"({"success":true,"data":{"userData":{"id":"u-1","email":"e@x","role":"admin",)"
                 R"("isEmailVerified":true}}})"}}}});
    auto me = server.client().me("t");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->userData.id, "u-1");
    EXPECT_EQ(me->userData.email, "e@x");
    EXPECT_EQ(me->userData.role, "admin");
    EXPECT_TRUE(me->userData.isEmailVerified);
}

TEST(ApiClient, NoServerIsNetworkForEveryOperation) {
    // Port 1 on loopback refuses the connection.
    auto client = ApiClient::create({"https://127.0.0.1:1/api/v1", TestPki::get().ca_pem()});
    ASSERT_TRUE(client);
    // Every operation, with or without a body or token, reports a refused connection the same way.
    for (Op op : {Op::SignIn, Op::Refresh, Op::Me, Op::AppConfigs}) {
        EXPECT_EQ(call(*client, op), (std::variant<std::string, ApiError>(ApiError::network())));
    }
}

// create accepts a base URL it cannot use; the failure shows only when a request is made, and then
// as a network failure.
TEST(ApiClient, InvalidBaseUrlIsNetwork) {
    auto client = ApiClient::create({"not a url", TestPki::get().ca_pem()});
    ASSERT_TRUE(client);
    EXPECT_EQ(client->app_configs().error(), ApiError::network());
}

// The server is trusted only when the test authority is among the roots.
TEST(ApiClient, UntrustedCertificateIsNetwork) {
    AccountServer server({{"/app-configs",
                           {{200, R"({"success":true,"data":{"latestVersion":"1",)"
                                  R"("showNotification":false}})"}}}});
    // Roots from another authority, and the compiled-in bundle on its own, both leave the test
    // server untrusted.
    const std::string untrusted[] = {TestPki::get().other_ca_pem(),
                                     std::string(tovira::api::compiled_in_root_certificates())};
    for (const auto& roots : untrusted) {
        EXPECT_EQ(server.client(10s, roots).app_configs().error(), ApiError::network());
    }
    // The handshake fails before any HTTP request, so the server records nothing.
    EXPECT_TRUE(server.requests().empty());

    // The compiled-in bundle loads whole: with the test authority added, the same server is
    // trusted.
    const std::string both =
        std::string(tovira::api::compiled_in_root_certificates()) + TestPki::get().ca_pem();
    EXPECT_TRUE(server.client(10s, both).app_configs());
}

TEST(ApiClient, UnansweredRequestEndsAsNetworkAfterTheBound) {
    // The sign-in route never answers, so only the time bound can end the call.
    AccountServer server({{"/users/sign-in", {{200, "", {}, "hang"}}}});
    const auto start = std::chrono::steady_clock::now();
    // A 700 ms bound; the upper limit of 5 s only leaves room for a slow machine.
    auto result = server.client(700ms).sign_in("e", "p");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ApiError::network());
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 5s);
}

TEST(ApiClient, TokenThatCannotBeAHeaderIsNotSent) {
    AccountServer server({{"/users/me", {{200, kMeOk}}}});
    // The length constructor keeps the embedded NUL, which a plain literal would end at; each
    // token holds a byte that cannot go into a header.
    const std::string tokens[] = {"a\r\nx-injected: 1", "a\nb", std::string("a\0b", 3)};
    for (const auto& token : tokens) {
        // Each is refused before sending, as a network failure, so no header line can be injected
        // into the request.
        EXPECT_EQ(server.client().me(token).error(), ApiError::network());
    }
    EXPECT_TRUE(server.requests().empty());
}

// Six threads each make three profile requests through their own copy, so all 18 must succeed and
// reach the server.
TEST(ApiClient, CopiesShareOneClientAcrossThreads) {
    AccountServer server({{"/users/me", {{200, kMeOk}}}});
    const ApiClient client = server.client();
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < 6; ++t) {
        // The capture copies the client, so each thread works through a separate ApiClient object.
        threads.emplace_back([copy = client, &succeeded] {
            for (int i = 0; i < 3; ++i) {
                if (copy.me("tok")) ++succeeded;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded, 18);
    EXPECT_EQ(server.requests().size(), 18u);
}

// Copies share one client and its open connections: a sign-in and the profile request after
// it, made through two copies on two threads, go over one kept-alive connection.
TEST(ApiClient, CopiesShareOpenConnections) {
    // The two routes answer once each, and the connection count shows how many connections the
    // server accepted.
    AccountServer server({{"/users/sign-in", {{200, kSignInOk}}}, {"/users/me", {{200, kMeOk}}}});
    const ApiClient client = server.client();
    // Each thread is joined at once, so the sign-in finishes and leaves its connection idle before
    // the profile request starts on another thread.
    std::thread([copy = client] { EXPECT_TRUE(copy.sign_in("e", "p")); }).join();
    std::thread([copy = client] { EXPECT_TRUE(copy.me("a1")); }).join();
    EXPECT_EQ(server.connections(), 1u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests carry the same connection identity, so the profile request reused the
    // sign-in's connection.
    EXPECT_EQ(requests[0].connection, requests[1].connection);
}

// Names the folder of the parent test in the copy of a test that runs in a namespace.
constexpr const char* kNamespaceFolder = "TOVIRA_TEST_NAMESPACE_FOLDER";

// A name lookup that never gets an answer ends at the connect bound, not after the system
// resolver's own time-outs (three tries of 8 s here). The test runs again in a private mount
// and network namespace whose resolv.conf names a resolver on loopback that swallows every
// query.
TEST(ApiClient, UnansweredNameLookupEndsAtTheConnectBound) {
    // Absent in the outer run, which prepares the namespace and starts the inner run; present in
    // the inner run, which does the actual check.
    const char* inside = std::getenv(kNamespaceFolder);
    if (!inside) {
        TempDir dir;
        // The resolver on loopback, with an 8 s time-out and 3 tries, would hold a lookup for 24
        // s.
        std::ofstream(dir / "resolv.conf")
            << "nameserver 127.0.0.1\noptions timeout:8 attempts:3\n";
        // Names are looked up in the hosts file and then through DNS, so the query reaches the
        // silent resolver.
        std::ofstream(dir / "nsswitch.conf") << "hosts: files dns\n";
        // unshare makes new mount and network namespaces; inside, loopback is brought up because a
        // new network namespace starts with it down, the two files are bind-mounted over the
        // system ones, and after shifting off the two paths the remaining arguments run.
        const std::string enter =
            "unshare --mount --net --propagation private sh -c 'ip link set lo up && "
            "mount --bind \"$1\" /etc/resolv.conf && mount --bind \"$2\" /etc/nsswitch.conf && "
            "shift 2 && exec \"$@\"' sh '" +
            (dir / "resolv.conf").string() + "' '" + (dir / "nsswitch.conf").string() + "'";
        // A trial run of true inside the namespace; if it cannot be made, the test is skipped
        // instead of failing.
        if (std::system((enter + " true >/dev/null 2>&1").c_str()) != 0) {
            GTEST_SKIP() << "cannot make a private mount and network namespace with its own "
                            "resolv.conf here (needs root, unshare and ip)";
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Runs this same binary inside the namespace, filtered to this one test, with the folder
        // in the environment so the inner run takes the other branch.
        const std::string run = std::string(kNamespaceFolder) + "='" + dir.path().string() + "' " +
                                enter + " '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=" + test->test_suite_name() + "." + test->name();
        const int status = std::system(run.c_str());
        // The exit status alone is not enough: a run that skipped or matched no test also exits
        // with 0, so the marker file is checked as well.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed in the namespace (output above)";
        EXPECT_TRUE(std::filesystem::exists(dir / "ran"))
            << "the test did not run in the namespace";
        return;
    }

    // The resolver: takes every query, answers none.
    const int resolver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(resolver, 0) << std::strerror(errno);
    // Closes the socket on every way out of the test, including an ASSERT that returns early.
    const std::unique_ptr<const int, void (*)(const int*)> closer(
        &resolver, [](const int* fd) { close(*fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(resolver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);

    // The host name can only be resolved through DNS, and 1 s is the bound the lookup must end
    // within.
    const auto client =
        ApiClient::create({"https://account.tovira.test/api/v1",
                           std::string(tovira::api::compiled_in_root_certificates()), 1s, 30s});
    ASSERT_TRUE(client);
    const auto start = std::chrono::steady_clock::now();
    const auto result = client->sign_in("e", "p");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ApiError::network());
    // The lookup did reach the resolver, and was left waiting there.
    char query[512];
    // A non-blocking receive that finds a waiting datagram shows the lookup was sent to this
    // resolver instead of failing before it.
    EXPECT_GT(recv(resolver, query, sizeof query, MSG_DONTWAIT), 0);
    // The resolver alone would hold it for 24 s; the bound is 1 s.
    EXPECT_LT(took, 12s);
    // Written only when the test gets this far, so the outer run can tell that the check really
    // ran inside the namespace.
    std::ofstream(std::filesystem::path(inside) / "ran").flush();
}

}  // namespace
