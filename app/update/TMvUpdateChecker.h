#pragma once
// One question to the update service: is there a newer Mivra?  The request
// is one JSON text sent by POST over HTTPS; the reply is an envelope whose
// payload must carry a valid Ed25519 signature under the configured public
// key and echo this request (protocol, nonce, product, architecture).  Every
// failure ends in one error text and status 4.
//
// Threads: the GUI thread sets the request, may call Cancel at any moment
// and reads the result only after Run has returned on the worker thread.
// Only the cancel flag and the transfer handle cross threads.  The cancel
// flag is cleared by ClearCancel (before a worker starts) and never by Run,
// so a cancellation that lands before Run begins is kept.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct MvUpdateTransfer;

// Result codes of a check.
enum MvUpdateStatus : int32_t {
    kUpdateNoResult = 0,
    kUpdateAvailable = 1,
    kUpdateUpToDate = 2,
    kUpdateClientNewer = 3,
    kUpdateFailed = 4,
};

inline constexpr const char* kUpdateProtocolTag = "MVUPD1";
inline constexpr size_t kUpdateMaxResponseBytes = 65536;
// The header lines of a reply, its interim replies' (100 Continue) included.
inline constexpr size_t kUpdateMaxHeaderBytes = 16384;
inline constexpr long kUpdateTimeoutMs = 10000;

// Reads "v%d.%d.%d.%d" at the start of `text` (null counts as empty): true
// when all four numbers were read and none is negative; what follows the
// fourth number is ignored.  The four outputs are 0 before the scan.
bool ParseInstalledVersion(const char* text, int32_t& major, int32_t& minor, int32_t& patch, int32_t& build);

// Whether a download page may be handed to the desktop's URL handler: only
// "https://" and "http://" addresses are opened, any other text is shown.
bool IsOpenableDownloadPage(const std::string& page);

// The CA file every checker made afterwards trusts instead of the system's
// (tests only; empty: the system's certificates).
void SetUpdateCaFileForTesting(const std::string& path);

class TMvUpdateChecker {
public:
    TMvUpdateChecker();
    ~TMvUpdateChecker();
    TMvUpdateChecker(const TMvUpdateChecker&) = delete;
    TMvUpdateChecker& operator=(const TMvUpdateChecker&) = delete;

    // --- The request (GUI thread, no run under way) ---
    void SetHdVariant(bool hd);
    void SetArchitectureX64(bool x64);
    void SetVersion(int32_t major, int32_t minor, int32_t patch, int32_t build);
    void SetDisplayVersion(const std::string& text);
    void SetServiceUrl(const std::string& url);
    // The service's Ed25519 public key as 64 hexadecimal digits.
    void SetPublicKeyHex(const std::string& hex);
    // A CA file trusted instead of the system's certificates (empty: the
    // system's).
    void SetCaFile(const std::string& path);

    // --- Running ---
    // One complete check; true when a verified reply was accepted (status 1,
    // 2 or 3).  Blocks for the whole exchange.
    bool Run();
    // Sets the cancel flag and wakes a blocked transfer at once.  Any thread,
    // any time.
    void Cancel();
    bool IsCancelled() const;
    // Clears the cancel flag; called before a worker starts a run.
    void ClearCancel();
    // Records "update check cancelled" for a run that was skipped.
    void RecordCancelled();

    // --- The result (after the run) ---
    int32_t Status() const { return status_; }
    void LatestVersion(int32_t& major, int32_t& minor, int32_t& patch, int32_t& build) const;
    std::string LatestDisplayVersion() const { return latestDisplayVersion_; }
    std::string DownloadPage() const { return downloadPage_; }
    std::string MessageCode() const { return messageCode_; }
    std::string ErrorText() const { return errorText_; }

    // --- Steps of a run, public for tests ---
    void ResetResult();
    bool ValidateRequest();
    std::string BuildRequestBody(const std::string& nonce) const;
    bool PostRequest(const std::string& requestBody, std::string& responseBody);
    bool VerifyEnvelope(const std::string& responseBody, const std::string& nonce);
    bool ParsePayload(const std::string& payload, const std::string& nonce);
    std::string ProductCode() const;
    std::string Architecture() const;

    // Tests: called on the worker right after the transfer has ended, before
    // the reply is verified.
    std::function<void()> afterTransferForTesting;

private:
    void SetError(const char* text);
    void CloseHandles();

    // Request.
    bool hdVariant_ = false;
    bool x64_ = false;
    int32_t version_[4] = {0, 0, 0, 0};
    std::string displayVersion_;
    std::string serviceUrl_;
    std::string publicKeyHex_;
    std::vector<uint8_t> publicKey_;  // decoded by ValidateRequest
    std::string caFile_;

    // Result.
    int32_t latest_[4] = {0, 0, 0, 0};
    std::string latestDisplayVersion_;
    std::string downloadPage_;
    std::string messageCode_;
    std::string errorText_;
    int32_t status_ = kUpdateNoResult;

    std::atomic<int> cancelFlag_{0};
    std::mutex handleLock_;
    MvUpdateTransfer* transfer_ = nullptr;  // guarded by handleLock_
};
