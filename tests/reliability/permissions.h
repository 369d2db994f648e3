// Permission faults for root: takes from this thread the capabilities that
// let root ignore file permissions, so that a mode of 0555 or 0000 denies
// root as it denies everyone else; gives them back at the end of the scope.
#pragma once

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

class scoped_permissions_enforced {
public:
    scoped_permissions_enforced()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            throw std::runtime_error("capset failed");
    }
    ~scoped_permissions_enforced() { ::syscall(SYS_capset, &header_, saved_); }
    scoped_permissions_enforced(const scoped_permissions_enforced&) = delete;
    scoped_permissions_enforced& operator=(const scoped_permissions_enforced&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};
